# shellcheck shell=bash
# How clearly a cell's glyph stands out of its background, from a screenshot. Sourced by
# run.sh.
#
# Luminance L = (R + G + B) / 3 on 0-255. The cell's background is its most frequent
# luminance; the contrast is the largest |L - background| of its pixels. A glyph is clearly
# seen when the contrast is at least CONTRAST_MIN (64, a quarter of the range): bright white
# on a light terminal's white (0) fails, the machine's darkest colours on its black (xterm's
# red and green, 68) pass. Pale on white (yellow, 85) passes too: it is seen, if poorly.

CONTRAST_MIN=${CONTRAST_MIN:-64}

# The contrast of the cells from column col, row row, `cells` wide, in image `shot`. The
# cell's edges are left out: a terminal may leave a line of its own background between
# rows.
cell_contrast() {
  local shot=$1 col=$2 row=$3 cells=${4:-1}
  convert "$shot" -crop "$((cells * CW - 2))x$((CH - 4))+$((col * CW + 1))+$((row * CH + 2))" +repage -depth 8 txt:- |
    awk -F'[(),]+' '
      NR == 1 { next }  # the enumeration header
      { l = int(($3 + $4 + $5) / 3 + 0.5); count[l]++; seen[NR] = l }
      END {
        for (l in count) if (count[l] > most) { most = count[l]; bg = l }
        for (i in seen) { d = seen[i] - bg; if (d < 0) d = -d; if (d > best) best = d }
        print best + 0
      }'
}

# The colour cells of pxgscreen's picture, each "name col row cells": the title, the
# sixteen colours, the eight backgrounds, reverse, the full-width and half-width texts,
# PC-98's one-cell JIS row and the block.
picture_cells() {
  local family=$1 i
  echo "title 0 0 1"
  for i in 0 1 2 3 4 5 6 7 8 9 A B C D E F; do echo "colour-$i $((11 + 16#$i)) 2 1"; done
  for i in 0 1 2 3 4 5 6 7; do echo "background-$i $((43 + 4 * i)) 2 1"; done
  echo "reverse 11 4 1"
  echo "full-width 12 6 2"
  [ "$family" = ibm ] || echo "one-cell 12 7 1"
  echo "half-width 12 8 1"
  echo "block 47 11 1"
}

# Every colour cell of the picture in `shot` against CONTRAST_MIN; prints the figures,
# false when a cell is below it.
check_picture_contrast() {
  local shot=$1 family=$2 label=$3 name col row cells c low="" figures=""
  while read -r name col row cells; do
    c=$(cell_contrast "$shot" "$col" "$row" "$cells")
    figures+=" $name=$c"
    ((c >= CONTRAST_MIN)) || low+=" $name=$c"
  done < <(picture_cells "$family")
  echo "$label:$figures"
  if [ -n "$low" ]; then
    echo "$label: below $CONTRAST_MIN:$low" >&2
    return 1
  fi
}
