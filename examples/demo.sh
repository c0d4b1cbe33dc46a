#!/bin/sh
# Converts the sample command file in a scratch folder, first to full width and then
# with /H to half width, and shows the file before and after each run.
# Usage: sh examples/demo.sh PXGCONV   (the path of the pxgconv program)
set -eu

if [ $# -ne 1 ]; then
  echo "usage: sh examples/demo.sh PXGCONV" >&2
  exit 2
fi
case $1 in
  /*) tool=$1 ;;
  *) tool=$(pwd)/$1 ;;  # the tool runs in the scratch folder
esac
if [ ! -x "$tool" ]; then
  echo "demo: $tool is not a program (run make build first)" >&2
  exit 2
fi
sample=$(cd "$(dirname "$0")" && pwd)/pxg_temp.txt

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' HUP INT PIPE TERM

# The file is Shift-JIS with CR LF. glibc's SHIFT_JIS reads 0x5C and 0x7E as the yen
# sign and the overline, as the tool itself does (CP932 would show a backslash and a
# tilde). -c: a byte without a character is left out rather than ending the display.
show() {
  iconv -c -f SHIFT_JIS -t UTF-8 <"$1" | tr -d '\r'
}

# One run: a heading, then the tool's parameters.
demo_run() {
  heading=$1
  shift
  echo "==================== $heading"
  cp "$sample" "$scratch/pxg_temp.txt"
  echo "---------- pxg_temp.txt before"
  show "$scratch/pxg_temp.txt"
  status=0
  (cd "$scratch" && "$tool" "$@") || status=$?
  echo "---------- exit code $status"
  if [ "$status" -ne 0 ]; then
    echo "demo: pxgconv failed with exit code $status" >&2
    exit "$status"
  fi
  echo "---------- pxg_temp.txt after"
  show "$scratch/pxg_temp.txt"
  echo "---------- files left: $(cd "$scratch" && ls)"
  echo
}

demo_run "pxgconv (texts to full width)"
demo_run "pxgconv /H (texts to half width)" /H
