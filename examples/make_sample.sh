#!/bin/sh
# Regenerates pxg_temp.txt (Shift-JIS, CR LF) from pxg_temp.utf8.txt. The demo does
# not call this; the Shift-JIS file is kept as it is.
set -eu
cd "$(dirname "$0")"
iconv -f UTF-8 -t SHIFT_JIS pxg_temp.utf8.txt | LC_ALL=C awk '{ printf "%s\r\n", $0 }' > pxg_temp.txt
