#!/bin/sh
# Writes the small HEIF and AVIF pictures of the workspace tests: 60 x 30, red with a
# blue square at the top left, plainly and turned a quarter (AVIF irot 1), with the
# encoders of Debian's libheif-examples and libavif-bin (tools/setup --tools). The
# source is a true-colour PNG: heif-enc misreads palette ones.
set -e
cd "$(dirname "$0")/.."
out=tests/data/pictures
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 60x30 xc:red -fill blue -draw 'rectangle 0,0 9,9' "PNG24:$tmp/t.png"
heif-enc -q 90 "$tmp/t.png" -o "$out/red60x30.heic" >/dev/null
avifenc -s 10 "$tmp/t.png" "$out/red60x30.avif" >/dev/null
avifenc -s 10 --irot 1 "$tmp/t.png" "$out/red60x30_irot1.avif" >/dev/null
