// The script language reference shown in the script editor's reference pane.
#include "scripting/ScriptReference.h"

// The text exists in two forms, both built on the first call and kept until the program ends: the
// literal with plain LF line ends, and the copy with CR LF that is returned. C++ runs the
// initializers of local statics once, even when several threads call at the same time, and later
// calls just hand back the reference. It refers to one shared string, so callers can hold on to it
// but not change it.
const std::string& ScriptReferenceText() {
  // BuildHelpText and HelpLineStyle read this layout, so edits must keep it. The title starts
  // right after the opening bracket, because the first two lines are cut off and put above the
  // index; a line break there would leave the row of equals signs in the body. A section title
  // needs a row starting with two dashes right below it. A command heading starts in the first
  // column with its keyword in capitals, and its description is indented. The full example stays
  // last: its RESET would also pass as a heading, and the first match becomes the jump target.
  static const std::string text = R"REF(MARQUEVELLIN SCRIPT REFERENCE
==============================

COMMENTS
--------
  Lines beginning with # are ignored, as are empty lines.
  Example:
    # Start from the source image


IMAGE PIPELINE
--------------
  A script works on one picture, the result. The source is
  the picture the effects read; the result starts as the
  picture on the screen.

RESET
  Makes the source the result again.
  Example: RESET

CLEAR
  Effects erase the background before they paint (the
  default).
  Example: CLEAR

NOCLEAR
  Effects paint over the current result instead.
  Example: NOCLEAR

CONTOUR ON [<#RRGGBB>] | CONTOUR OFF
  Draws the outlines of shapes in the stylize effects, in
  black unless a colour is given.
  Example: CONTOUR ON #FF202020

ENHANCE
  Auto-enhances the result (levels, contrast and colour).
  Example: ENHANCE

CANVAS [<#RRGGBB>]
  Clears the result to a colour (white by default); the
  next EFFECT starts from the source again.
  Example: CANVAS #FFF5F0E6

SEED <n> | AUTO
  Fixes the random seed of the effects, or lets it change
  every run.
  Example: SEED 1234


EFFECTS
-------
EFFECT <id> <P1> <P2> <P3> <P4> <P5>
  Runs an effect on the result with five slider values (0
  to 100; values outside are taken as 0 or 100). <id> is
  the effect's code or its keyword below. Options:
    angular=<0..100>   the Angularity level (0 = off)
    smooth=on          Smooth edges
  Example: EFFECT Watercolor 30 40 40 100 20
  Example: EFFECT 300 30 40 40 100 20 angular=40

Available effects:

  PENCIL SKETCH
    100 PencilSketch1           101 PencilSketch2
    102 PencilSketch3           103 Crosshatch
    104 Crosshatch2             105 Sanguine

  PEN & INK
    200 BlackAndWhite           201 Stippling
    202 FeltTipPen              203 ComicPrint
    204 BallpointPen

  PAINTING
    300 Watercolor              301 Watercolor2
    302 OilPastel               303 WatercolorSplashes
    304 ImpastoBrushstrokes     305 Brushstrokes2
    306 SmoothPainting          307 StochasticPainting
    308 GouachePainting         309 PaletteKnife
    310 Impressionist           311 Watercolor3
    312 Brushstrokes3           313 Watercolor4

  PHOTO LAB
    400 OrtonFilter             401 Adjustments
    402 VintageSepia            403 RetroFilm
    404 LUTs                    405 Denoise
    406 PaletteTransfer

  STYLIZE
    500 Mosaic                  501 Cartoon
    502 Circles                 503 Triangles
    504 TruchetTiles            505 Vectorize
    506 LineHalftone            507 Abstract
    508 ModernArt               509 Illustration
    510 ComicBook

  CLASSIC PAINTERS
    600 ClassicOil              601 Haverlund
    602 Brasque                 603 Lorvaine
    604 Pimoulin                605 Tolvereck
    606 Quendrel                607 Ashmoor
    608 Tavirelle               609 Dorvenne
    610 Klintmar                611 Serravento
    615 Haverlund2


SLOTS (save/load intermediate results)
--------------------------------------
  Slots hold pictures by name during one run. "src" is the
  source and "dst" the picture the script started from.

SAVE <slot>
  Keeps the result in a slot.
  Example: SAVE myslot

LOAD <slot>
  Makes a slot's picture the result.
  Example: LOAD myslot

SWAP
  Makes the result the new source.
  Example: SWAP


BLENDING
--------
BLEND <slot> <opacity> [<mode>]
  Lays a slot's picture over the result, opacity 0 to 100.
  Modes: normal, multiply, screen, overlay, darken,
  lighten, softlight, hardlight, difference.
  Example: BLEND myslot 50 multiply


TEXTURE
-------
TEXTURE [#N] [<strength> <scale>]
  Lays a paper texture over the result: the chosen
  texture, or texture number N (from 0); strength 0 to 100
  and scale as a factor.
  Example: TEXTURE #1 30 1


FRAMES
------
FRAME [#N] [<margin> [<color>]] [shadow=<N>]
  Puts the chosen picture frame, or frame number N (from
  0), around the result with a margin in pixels and an
  inner shadow of 0 to 100.
  Example: FRAME #0 40 #FFFFFFFF shadow=25

FRAME brushstrokes <width> [<color>] [brush=<N>]
  Enlarges the picture by a border of painted strokes.
  Example: FRAME brushstrokes 20 #FFFFFFFF


TEXT
----
FONT <name> <size> [<style>] [<color>]
  Sets the font of the next TEXT lines; style is regular,
  bold, italic or bolditalic.
  Example: FONT Georgia 24 italic #AAFFFFFF

TEXT <x> <y> '<string>' [options]
  Writes a text; x and y in pixels or percent of the
  picture. Options: size=<n> color=<#AARRGGBB> font=<name>
  style=<style> shadow=on|off.
  Example: TEXT 99% 99% 'Marquevellin' shadow=on

WATERMARK <x> <y> '<image file>' [width=<w>] [alpha=<a>]
  Places a picture file; width in pixels or percent, alpha
  0 to 100.
  Example: WATERMARK 99% 99% 'logo.png' width=20% alpha=80


RESIZE
------
RESIZE <width> <height>
  Resizes the result (and the source) in pixels or
  percent.
  Example: RESIZE 1920 1080
  Example: RESIZE 50% 50%


LUT FILE
--------
LUT_FILE <filepath>
  Chooses a .cube file for the LUTs effect (code 404).
  Example: LUT_FILE /home/me/luts/film.cube

LUT_EMBEDDED <name>
  Chooses a built-in LUT. Built-in LUTs: Warm film.
  Example: LUT_EMBEDDED Warm film


PALETTE TRANSFER
----------------
PALETTE_FILE <filepath>
  Chooses the reference picture of Palette transfer (code
  406).
  Example: PALETTE_FILE /home/me/pictures/sunset.jpg

PALETTE_EMBEDDED
  Chooses the built-in reference picture.
  Example: PALETTE_EMBEDDED


TRUCHET TILES
-------------
  The Truchet tiles effect (code 504) paves the picture
  with one tile.

TRUCHET_SET <filepath>
  Loads a tile-set file (.mqt) and chooses its first tile.
  Example: TRUCHET_SET /home/me/tiles/mine.mqt

TRUCHET_TILE #N
  Chooses tile N (from 1) of the loaded set.
  Example: TRUCHET_TILE #2

TRUCHET_TILE <family> <bands> <weight>
  <curve> <fill> <jitter> [<seed>] Describes a tile: bands
  1 to 8, the others 0 to 100. Families: Triangles,
  Diagonals, Arcs, Multi-arcs, Waves, Petals, Steps,
  Sawtooth, Chevrons, Hatching, Weave, Beads, Spirals,
  Rings, Pinwheel, Scales, Fans.
  Example: TRUCHET_TILE Arcs 2 10 46 0 100


VECTORIZE (SVG EXPORT)
---------------------- Vectorize (code 505) turns the
picture into flat shapes that can be saved as SVG. These
switches say how the next vector results look.

SVG PATHS [<#RRGGBB>] [<width>] | SVG FILLS
  Outlines only, in a colour and width, or filled shapes.
  Example: SVG PATHS #FF000000 2

ANTIALIASING ON | OFF
  Smooth or hard edges of the drawn shapes.
  Example: ANTIALIASING OFF


COLORS
------
  Colours are written #AARRGGBB (alpha first) or #RRGGBB
  (opaque).
  Example: #FFFFFFFF white
  Example: #FF000000 black
  Example: #80FF0000 half-transparent red
  Example: #FF2A3744 slate


FULL EXAMPLE
------------
# Two watercolours blended, with a signature
# and a frame
RESET
EFFECT Watercolor 30 40 40 100 20
SAVE myslot
RESET
EFFECT Watercolor2 90 20 55 20 55
BLEND myslot 50
SAVE myslot
EFFECT Adjustments 55 52 55 15 52
FONT Georgia 24 italic #AAFFFFFF
TEXT 99% 99% 'Marquevellin' shadow=on
FRAME brushstrokes 20 #FFFFFFFF)REF";
  // The lambda runs once, to initialize crlf, and needs no capture because text is static too. It
  // must stand after text, which has to be filled before the loop reads it.
  static const std::string crlf = [] {
    std::string s;
    // The copy goes byte by byte, so a character of several bytes would pass through unchanged: in
    // UTF-8 the LF byte does not occur inside another character.
    for (char ch : text) {
      // An LF gets a CR in front whatever stands before it, so the literal must hold bare LF; a CR
      // already there would come out doubled. RESET, LF, CLEAR is 11 characters long and becomes
      // 12. The last line has no LF, so the result ends without a line end, and cutting it into
      // lines leaves no empty one at the bottom.
      if (ch == '\n') s += '\r';
      s += ch;
    }
    return s;
  }();
  // BuildHelpText splits this string and joins the lines with CR LF again, so both texts carry the
  // same line ends.
  return crlf;
}
