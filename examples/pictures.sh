#!/bin/sh
# The README's pictures: pxgscreen on a PC-98 and on DOS/V, and a scripted pxgcon session
# on a PC-98 with Japanese text and the function-key line. Each run is headless, on the
# machine's virtual clock, so the same programs make the same bytes every time.
# Usage: sh examples/pictures.sh BUILD OUT   (BUILD holds pxgscreen and pxgcon)
set -eu

if [ $# -ne 2 ]; then
  echo "usage: sh examples/pictures.sh BUILD OUT" >&2
  exit 2
fi
build=$1
out=$2
mkdir -p "$out"

"$build/pxgscreen" --machine=pc98-a000 --screen="$out/pxgscreen-pc98.png" </dev/null
"$build/pxgscreen" --machine=ibm --screen="$out/pxgscreen-dosv.png" </dev/null

# Typed as UTF-8, as on a terminal; the console gets Shift-JIS. F1 is ESC O P.
printf '%s\r' \
  'こんにちは、世界' \
  ':colour 14' \
  ':write 全角の日本語と ﾊﾝｶｸ ｶﾀｶﾅ\x0D\x0A' \
  ':colour 7' \
  ':key 1 dir\x0D' \
  > "$out/session.keys"
printf '\033OP:keys 0\r' >> "$out/session.keys"
"$build/pxgcon" --machine=pc98-a000 --screen="$out/pxgcon-pc98.png" < "$out/session.keys"
rm "$out/session.keys"
