#!/usr/bin/env bash
# pxgcon and pxgscreen in real terminal emulators: xterm light and dark, and kitty where it
# starts, under an X server of their own, typed on through the X server.
#
#   tests/terminals/run.sh BUILD_DIR [SHOTS_DIR]
#
# pxgscreen on both families: every colour cell stands out of its background (see
# cell_contrast.sh). pxgcon on both families: ASCII and Japanese text, editing keys in the
# middle of a line, F1, a bracketed paste and a resize to 50x15 with the line on row 20,
# read back from --log and --screen, the terminal's own picture and xterm's print of its
# screen. SHOTS_DIR gets small screenshots of the pictures.
set -euo pipefail
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR [SHOTS_DIR]}" && pwd)
shots=${2:-}
[ -z "$shots" ] || mkdir -p "$shots"
SCRATCH=$(mktemp -d)
# shellcheck source=tests/terminals/x_session.sh
. "$here/x_session.sh"
# shellcheck source=tests/terminals/cell_contrast.sh
. "$here/cell_contrast.sh"
trap 'stop_x; rm -rf "$SCRATCH"' EXIT

FAMILIES=(ibm pc98-a000)
failures=0

# --- pxgscreen's colours ------------------------------------------------------------------

# The picture is drawn in one frame and then waits: shown once the label of its last row is
# there and two pictures in a row are the same.
picture_settled() {
  local a b
  a=$(window_sum)
  [ "$(cell_contrast_now 0 20)" -ge "$CONTRAST_MIN" ] || return 1
  b=$(window_sum)
  [ "$a" = "$b" ]
}
cell_contrast_now() {
  shoot "$SCRATCH/now.png"
  cell_contrast "$SCRATCH/now.png" "$1" "$2" 1
}

# Saves the picture's 80x25 cells, in few colours, to keep it small.
keep_shot() {
  local shot=$1 name=$2
  [ -n "$shots" ] || return 0
  convert "$shot" -crop "$((80 * CW))x$((25 * CH))+0+0" +repage +dither -colors 64 "PNG8:$shots/$name.png"
}

check_picture() { # terminal label, family
  local label=$1 family=$2
  wait_until picture_settled || fail "$label: pxgscreen's picture did not settle"
  shoot "$SCRATCH/picture.png"
  keep_shot "$SCRATCH/picture.png" "pxgscreen-$label"
  check_picture_contrast "$SCRATCH/picture.png" "$family" "$label" || failures=$((failures + 1))
  keys q
  wait_until terminal_gone || fail "$label: pxgscreen did not end"
  TERM_PID=
}
terminal_gone() { ! kill -0 "$TERM_PID" 2>/dev/null; }

pictures() {
  local family theme
  for family in "${FAMILIES[@]}"; do
    for theme in light dark; do
      start_xterm "$theme" "$build/pxgscreen" --machine="$family"
      check_picture "xterm-$theme-$family" "$family"
    done
    if start_kitty "$build/pxgscreen" --machine="$family"; then
      check_picture "kitty-$family" "$family"
    else
      echo "kitty-$family: kitty does not start here; skipped"
    fi
  done
}

# --- pxgcon sessions ----------------------------------------------------------------------

hex() { iconv -f UTF-8 -t CP932 | od -An -tx1 -v | tr 'a-f' 'A-F' | xargs; }
logged() { grep -qxF -- "$1" "$SCRATCH/log" 2>/dev/null; }
expect_logged() {
  wait_until logged "$1" || fail "$LABEL: the log has no line '$1': $(cat "$SCRATCH/log" 2>/dev/null)"
}
# A line typed, then Enter: the log holds its Shift-JIS bytes.
line() {
  type_text "$1"
  keys Return
  expect_logged "$(printf %s "$1" | hex) 0D 0A ;0D"
}

# The cell at (col, row) shows the red cursor, or has a glyph at all.
cursor_at() {
  shoot "$SCRATCH/now.png"
  [ "$(convert "$SCRATCH/now.png" -crop "${CW}x${CH}+$(($1 * CW))+$(($2 * CH))" +repage \
    -fuzz 20% -fill black +opaque red -fill white -opaque red -format '%[fx:mean>0.05]' info:)" = 1 ]
}
glyphs_at() { # col row cells: each has a glyph
  local i
  shoot "$SCRATCH/now.png"
  for ((i = 0; i < $3; i++)); do
    [ "$(cell_contrast "$SCRATCH/now.png" $(($1 + i)) "$2" 1)" -ge "$CONTRAST_MIN" ] || return 1
  done
}
printed_row_is() { # row text (xterm, 15 rows; its print holds what scrolled away above)
  [ "$(screen_text | tail -n 15 | sed -n "$(($1 + 1))p" | sed 's/ *$//')" = "$2" ]
}

session() { # terminal, family
  LABEL="$1-$2"
  rm -f "$SCRATCH/log" "$SCRATCH/screen" "$SCRATCH/rc"
  # The paste's text is set as the selection before the program starts (OSC 52); its ESC
  # must be dropped as a paste's control code, never taken for a key.
  cat >"$SCRATCH/session.sh" <<EOF
#!/bin/sh
printf '\033]52;p;%s\a' "\$(printf 'xy\033[Az\r' | base64)"
"$build/pxgcon" --machine=$2 --log="$SCRATCH/log" --screen="$SCRATCH/screen"
echo \$? > "$SCRATCH/rc"
EOF
  chmod +x "$SCRATCH/session.sh"
  if [ "$1" = xterm ]; then
    start_xterm light "$SCRATCH/session.sh"
  elif ! start_kitty "$SCRATCH/session.sh"; then
    echo "$LABEL: kitty does not start here; skipped"
    return 0
  fi
  wait_until test -e "$SCRATCH/log" || fail "$LABEL: pxgcon did not start"

  line "hello"
  line "$JAPANESE"
  # In the middle of a line: Left twice, Backspace, X, Insert (overwrite), Y, Left three
  # times, Delete, Right; Home rings.
  type_text "abcdef"
  keys Left Left BackSpace
  type_text "X"
  keys Insert
  type_text "Y"
  keys Left Left Left Delete Right Home Return
  expect_logged "61 62 58 59 66 0D 0A ;0D"
  line ':key 1 HELLO\x0D'
  keys F1
  expect_logged "48 45 4C 4C 4F 0D 0A ;0D"
  keys shift+Insert
  expect_logged "78 79 5B 41 7A 0D 0A ;0D"

  # Shrunk to 50x15 with the line on row 20: the view follows the cursor; the line typed
  # is on the view's last row, the cursor after it, the marker below.
  line ":goto 1 20"
  resize_cells 50 15
  type_text "small"
  wait_until glyphs_at 2 13 5 || fail "$LABEL: the line typed on row 20 is not shown in 50x15"
  wait_until cursor_at 7 13 || fail "$LABEL: the cursor is not after the line typed"
  wait_until glyphs_at 0 14 2 || fail "$LABEL: no marker where the view is cut"
  if [ "$1" = xterm ]; then
    wait_until printed_row_is 13 "> small" || fail "$LABEL: xterm shows: $(screen_text)"
    printed_row_is 14 "-- rows 7-20 of 25, columns 1-50 of 80 --" || fail "$LABEL: xterm shows: $(screen_text)"
  fi
  shoot "$SCRATCH/small.png"
  [ -z "$shots" ] || convert "$SCRATCH/small.png" -crop "$((50 * CW))x$((15 * CH))+0+0" +repage +dither -colors 64 \
    "PNG8:$shots/pxgcon-50x15-$LABEL.png"
  resize_cells 80 25
  wait_until glyphs_at 2 19 5 || fail "$LABEL: back in 80x25, the line is not on row 20"
  wait_until cursor_at 7 19 || fail "$LABEL: back in 80x25, the cursor is not after the line"
  keys Return
  expect_logged "73 6D 61 6C 6C 0D 0A ;0D"

  type_text ":quit"
  keys Return
  wait_until test -s "$SCRATCH/rc" || fail "$LABEL: pxgcon did not end"
  [ "$(cat "$SCRATCH/rc")" = 0 ] || fail "$LABEL: exit code $(cat "$SCRATCH/rc")"
  local want
  for want in "< $JAPANESE" "< abXYf" "< HELLO" "< xy[Az" "< small"; do
    grep -qxF -- "$want" "$SCRATCH/screen" || fail "$LABEL: the screen has no line '$want': $(cat "$SCRATCH/screen")"
  done
  stop_terminal
  echo "$LABEL: typed, edited, F1, pasted and resized as the log and the screen say"
}

JAPANESE="もしもし 漾 金 ｱｲｳ"
start_x
bind_characters "$JAPANESE"
pictures
for family in "${FAMILIES[@]}"; do
  session xterm "$family"
  session kitty "$family"
done
((failures == 0)) || fail "$failures pictures with a colour cell below $CONTRAST_MIN"
echo "terminals: passed"
