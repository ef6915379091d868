#!/bin/sh
# Packs resources/help/ (our own pages) into resources/MARQUEVELLIN_HELP.zip, the help
# archive linked into the program. Entries are stored in name order without times.
set -e
cd "$(dirname "$0")/../resources/help"
out=../MARQUEVELLIN_HELP.zip
rm -f "$out"
ls | sort | TZ=UTC zip -X -q -D "$out" -@
echo "wrote resources/MARQUEVELLIN_HELP.zip"
