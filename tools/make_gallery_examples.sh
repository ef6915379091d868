#!/bin/sh
# Renders the effect gallery's example pictures with our own effects (the headless
# render of build/bin/marquevellin) on a square crop of resources/default.jpg, and packs
# them as EG<code>.jpg (600 x 600, JPEG quality 72) into
# resources/gallery/MARQUEVELLIN_EXAMPLES.zip, stored without compression.
# Effects that are not built yet (their render fails) get no picture.
# Usage: tools/make_gallery_examples.sh [build dir] [parallel jobs]
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
jobs="${2:-2}"
bin="$build/bin/marquevellin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A copy of the program, so that a rebuild while this runs changes nothing.
cp "$bin" "$work/marquevellin"
bin="$work/marquevellin"
# The face and shoulders of the example photograph, 720 px square, down to 600.
convert "$root/resources/default.jpg" -crop 720x720+120+160 +repage -filter Mitchell \
  -resize 600x600 "$work/in.png"
codes="100 101 102 103 104 105 200 201 202 203 204"
for c in $(seq 300 313) $(seq 400 406) $(seq 500 510) $(seq 600 611) 615; do
  codes="$codes $c"
done
render() {
  c=$1
  if (cd "$work" && HOME="$work/home$c" timeout 600 "$bin" --silent in.png "out$c.png" \
      -1 -1 -1 -1 -1 "$c" >/dev/null 2>&1) && [ -s "$work/out$c.png" ]; then
    convert "$work/out$c.png" -background white -flatten -resize '600x600!' -strip \
      -sampling-factor 4:2:0 -quality 72 "$work/EG$c.jpg"
    echo "EG$c"
  else
    echo "EG$c: not rendered" >&2
  fi
}
n=0
for c in $codes; do
  render "$c" &
  n=$((n + 1))
  if [ "$n" -ge "$jobs" ]; then
    wait
    n=0
  fi
done
wait
mkdir -p "$root/resources/gallery"
out="$root/resources/gallery/MARQUEVELLIN_EXAMPLES.zip"
rm -f "$out"
(cd "$work" && ls EG*.jpg | sort -V | TZ=UTC zip -X -0 -q "$out" -@)
echo "wrote $out"
