# shellcheck shell=bash
# An X server of its own (Xvfb) with one terminal emulator at a time, typed on through the
# X server with xdotool, and its picture read with ImageMagick. Sourced by run.sh.
#
# Every wait polls for an event (a file, a window, a picture that changed) and gives up
# only after $WAIT_SECONDS, so that a machine whose every core is busy still passes.

WAIT_SECONDS=${WAIT_SECONDS:-120}
XVFB_PID=
TERM_PID=
WID=
CW=0 # a cell's width and height in pixels
CH=0

fail() {
  echo "terminals: $*" >&2
  exit 1
}

# Runs the command until it succeeds; false after $WAIT_SECONDS.
wait_until() {
  local end=$((SECONDS + WAIT_SECONDS))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

start_x() {
  local fdfile="$SCRATCH/display"
  : >"$fdfile"
  # -noreset: the keys bound below stay when the last client goes.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$fdfile" >"$SCRATCH/xvfb.log" 2>&1 &
  XVFB_PID=$!
  wait_until test -s "$fdfile" || fail "Xvfb did not start: $(cat "$SCRATCH/xvfb.log")"
  DISPLAY=":$(cat "$fdfile")"
  export DISPLAY
}

stop_x() {
  stop_terminal
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

window_of_pid() {
  WID=$(xdotool search --onlyvisible --pid "$TERM_PID" 2>/dev/null | tail -1)
  [ -n "$WID" ]
}

# The terminal's cells in pixels, from its window (no border, no padding) of cols x rows.
measure_cells() {
  local cols=$1 rows=$2 geometry
  geometry=$(xdotool getwindowgeometry "$WID" | awk '/Geometry:/ {print $2}')
  CW=$((${geometry%x*} / cols))
  CH=$((${geometry#*x} / rows))
  ((CW > 0 && CH > 0)) || fail "no cell size in $geometry"
}

window_has_cols() { # the window has grown or shrunk to cols x rows cells
  local geometry
  geometry=$(xdotool getwindowgeometry "$WID" | awk '/Geometry:/ {print $2}')
  [ $((${geometry%x*} / CW)) = "$1" ] && [ $((${geometry#*x} / CH)) = "$2" ]
}

# xterm, light (its default black on white) or dark (-rv), 80x25, running the command.
# The cursor is red and steady; a paste may carry control codes (the program drops
# them); an escape sequence may set the selection (OSC 52); Ctrl+Shift+F9 prints the
# screen as text to $SCRATCH/print*.
start_xterm() {
  local theme=$1
  shift
  local reverse=()
  [ "$theme" = dark ] && reverse=(-rv)
  xterm "${reverse[@]}" -b 0 -geometry 80x25+0+0 -fa monospace -fd 'Noto Sans Mono CJK JP' -fs 11 \
    -xrm 'XTerm*cursorColor: red' -xrm 'XTerm*cursorBlink: never' \
    -xrm 'XTerm*allowPasteControls: true' -xrm 'XTerm*disallowedWindowOps: 20,21,SetXprop' \
    -xrm "XTerm*printFileImmediate: $SCRATCH/print" -xrm 'XTerm*printAttributes: 0' \
    -xrm 'XTerm*VT100.translations: #override Ctrl Shift <Key>F9: print-immediate()' \
    -e "$@" >"$SCRATCH/terminal.log" 2>&1 &
  TERM_PID=$!
  wait_until window_of_pid || fail "xterm did not open a window"
  measure_cells 80 25
  xdotool windowfocus --sync "$WID"
}

# kitty without a configuration, 80x25 cells, no padding, a red steady cursor. False when
# it does not start here (no OpenGL at all).
start_kitty() {
  LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_family=monospace -o font_size=11 \
    -o remember_window_size=no -o initial_window_width=80c -o initial_window_height=25c \
    -o window_padding_width=0 -o cursor=#ff0000 -o cursor_blink_interval=0 \
    -o enable_audio_bell=no -o confirm_os_window_close=0 \
    -o 'clipboard_control=write-clipboard write-primary read-clipboard read-primary' \
    "$@" >"$SCRATCH/terminal.log" 2>&1 &
  TERM_PID=$!
  if ! wait_until window_of_pid; then
    stop_terminal
    return 1
  fi
  measure_cells 80 25
  xdotool windowfocus --sync "$WID"
}

stop_terminal() {
  if [ -n "$TERM_PID" ]; then
    kill "$TERM_PID" 2>/dev/null || true
    wait "$TERM_PID" 2>/dev/null || true
    TERM_PID=
  fi
}

resize_cells() { # cols rows
  xdotool windowsize "$WID" $(($1 * CW)) $(($2 * CH))
  wait_until window_has_cols "$1" "$2" || fail "the window did not take $1x$2 cells"
}

window_sum() { import -window "$WID" rgb:- 2>/dev/null | md5sum; }

ascii() { [ "$(printf %s "$1" | LC_ALL=C wc -c)" -eq 1 ]; }
keysym_of() { printf 'U%04X' "'$1"; }

# Puts the characters beyond ASCII on keys of their own (F13 to F24), before a terminal
# starts. xdotool would otherwise bind each to a spare key for its press and take it back
# at once, and a busy terminal that looks the key up later gets nothing.
bind_characters() {
  local text=$1 c i keys=() n=13 script=""
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    ascii "$c" || [[ " ${keys[*]-} " == *" $(keysym_of "$c") "* ]] || keys+=("$(keysym_of "$c")")
  done
  ((${#keys[@]} <= 12)) || fail "more than 12 characters to bind"
  for c in "${keys[@]}"; do
    script+="s/^\( *key <FK$n> *{\).*\$/\1 [ $c ] };/;"
    n=$((n + 1))
  done
  xkbcomp -xkb "$DISPLAY" "$SCRATCH/keymap.xkb" 2>/dev/null
  sed "$script" "$SCRATCH/keymap.xkb" >"$SCRATCH/bound.xkb"
  xkbcomp -w 0 "$SCRATCH/bound.xkb" "$DISPLAY"
}

# Types text as a user would: ASCII through xdotool's own mapping, the rest by the keys
# bind_characters gave them.
type_text() {
  local text=$1 run="" c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if ascii "$c"; then
      run+=$c
      continue
    fi
    [ -z "$run" ] || xdotool type -- "$run"
    run=""
    xdotool key "$(keysym_of "$c")"
  done
  [ -z "$run" ] || xdotool type -- "$run"
}

keys() { xdotool key -- "$@"; }

# The screen as text (xterm only): the newest print of it.
screen_text() {
  rm -f "$SCRATCH"/print*
  keys ctrl+shift+F9
  wait_until printed || fail "xterm printed no screen"
  cat "$SCRATCH"/print*
}
printed() { compgen -G "$SCRATCH/print*" >/dev/null && [ -s "$(compgen -G "$SCRATCH/print*" | head -1)" ]; }

shoot() { import -window root "$1"; }
