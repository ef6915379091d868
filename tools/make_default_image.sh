#!/bin/sh
# Builds resources/default.jpg, the example picture of the headless command in
# the README: scikit-image's astronaut photograph (public domain), cropped to a
# 2:3 portrait around its centre and scaled to 960 x 1440 with the Mitchell filter.
set -e
CONVERT="${CONVERT:-convert}"
SRC="${1:-$(python3 -c 'import os, skimage.data as d; print(os.path.join(os.path.dirname(d.__file__), "astronaut.png"))')}"
OUT="$(dirname "$0")/../resources/default.jpg"
"$CONVERT" "$SRC" -gravity center -crop 341x512+0+0 +repage \
  -filter Mitchell -resize '960x1440!' -strip -quality 92 "$OUT"
