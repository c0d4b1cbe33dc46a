#!/usr/bin/env sh
# The Japanese man pages follow the English ones: the same sections, the same items in
# them (every option and command tag), the same examples (their comments aside); and
# both read without a warning where man is installed.
#
#   man_pages_test.sh MAN_FOLDER
set -u
folder=$1
status=0

# The page's structure: its macros of sections, items and paragraphs, the tags of its
# options and commands, and the lines of its examples without their comments.
skeleton() {
  awk '
    /^\.(SH|TP|IP|PP|RS|RE)( |$)/ { split($0, w, " "); print w[1]; tag = $1 == ".TP"; next }
    tag { tag = 0; if ($0 ~ /\\-\\-|^\.B[IR]? :/) print "tag " $0 }
    /^\.nf/ { example = 1; print ".nf"; next }
    /^\.fi/ { example = 0; print ".fi"; next }
    example { sub(/ *#.*/, ""); print "example " $0 }' "$1"
}

for page in pxgconv pxgcon pxgscreen; do
  english=$folder/$page.1
  japanese=$folder/ja/$page.1
  if ! skeleton "$english" >"${TMPDIR:-/tmp}/man-en.$$" || ! skeleton "$japanese" >"${TMPDIR:-/tmp}/man-ja.$$"; then
    echo "FAIL: $page: a page is missing"
    status=1
    continue
  fi
  if ! diff -u "${TMPDIR:-/tmp}/man-en.$$" "${TMPDIR:-/tmp}/man-ja.$$"; then
    echo "FAIL: $page: the Japanese page does not follow the English one (above: - English, + Japanese)"
    status=1
  fi
  rm -f "${TMPDIR:-/tmp}/man-en.$$" "${TMPDIR:-/tmp}/man-ja.$$"
  if command -v man >/dev/null 2>&1; then
    for file in "$english" "$japanese"; do
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
      if [ -n "$warnings" ]; then
        echo "FAIL: man --warnings $file: $warnings"
        status=1
      fi
    done
  fi
done
command -v man >/dev/null 2>&1 || echo "note: man is not installed; the pages' warnings were not checked"
[ "$status" = 0 ] && echo "man pages: every check passed"
exit "$status"
