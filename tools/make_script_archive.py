#!/usr/bin/env python3
"""Builds resources/MARQUEVELLIN_SCRIPTS.zip, the example scripts built into the program,
from resources/scripts/*.mqs in the order of the editor's list (deflated, fixed dates so
that the archive is the same on every run)."""
import os
import zipfile

ORDER = """Abstract Line Poster; Abstract Portrait; Ballpoint and crosshatch; Banknote Engraving;
Circles with contours; Comic book; Comic Book Ligne Claire; Enhanced Color Pencil Sketch;
Enhanced Watercolor; Tavirelle Cloisonne; Gouache and Brushstrokes; Klintmar Fifties;
Illustrated Watercolor; Illustration Line Art; Illustration Poster; Ink and Wash; Lined frame;
Modern Art Gallery; Brasque Morning Glow; Mosaic with contours; Oil over Drawing;
Paint on sketch; Palette Knife Abstract; Pencil blend; Photo Enhancer; Post Impressionist;
Pseudo HDR; Tolvereck Chiaroscuro; Dorvenne Garden Party; Sanguine; Quendrel Bravura;
Super Pastel; Super Smooth; Triangles with contours; Triple Watercolor; Truchet Tiles Mosaic;
Ashmoor Golden Haze; Haverlund 2 Swirls; Haverlund Impasto; Haverlund Palette; Vector Poster;
Vector with contours; Watercolor 4 Light Wash; Watercolor 4 Sketchbook; Watercolor and Gouache"""

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
names = [n.strip() for n in ORDER.replace("\n", " ").split(";")]
assert len(names) == 45
with zipfile.ZipFile(os.path.join(root, "MARQUEVELLIN_SCRIPTS.zip"), "w") as z:
    for name in names:
        member = name.replace(" ", "_") + ".mqs"
        with open(os.path.join(root, "scripts", member), "rb") as f:
            data = f.read()
        assert b"\r\n" in data and b"\n" not in data.replace(b"\r\n", b"")
        info = zipfile.ZipInfo(member, date_time=(2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data)
