#!/bin/sh
# Speed figures of the tool: throughput on a generated 100 MB command file on every core and
# on one core, side by side with the disk's floor, cat and a from_chars pipeline; the same
# bytes both ways on files of 1 KB to 500 MB of every line kind, with their peak memory;
# start-up on a 1 KB file without and with a terminal,
# the bytes a terminal redraw sends, the micro-benchmarks, then the console's output beside a
# libvterm screen and the cost of a typed key in the line editor; last pxgcon end to end on a
# pseudo-terminal (paste, scroll, typed keys, idle) on the IBM machine and a PC-98.
# Fails only when a program fails; a missed target is printed as MISSED.
#   sh bench/run.sh BUILD_DIR        (BENCH_TMPDIR picks the scratch folder's parent)
set -eu
build=${1:-build-bench}
bin=$(cd "$build/bench" && pwd)
for program in "$build/pxgconv" "$bin/make_command_file" "$bin/from_chars_pipeline" \
               "$bin/process_bench" "$bin/converter_bench" "$bin/terminal_bench" \
               "$bin/console_bench" "$build/pxgcon" "$bin/pxgcon_bench"; do
  [ -x "$program" ] || { echo "bench: $program is missing; build $build first" >&2; exit 1; }
done
tool=$(cd "$build" && pwd)/pxgconv

scratch=$(mktemp -d "${BENCH_TMPDIR:-/tmp}/pxg-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
echo "scratch folder $scratch ($(df -PT "$scratch" | awk 'NR==2 {print $2}'))"

echo "== Throughput"
"$bin/make_command_file" "$scratch/big.txt" 100000000 > "$scratch/big.counts"
numbers=$(sed -n 's/^numbers=//p' "$scratch/big.counts")
mkdir "$scratch/speed"
"$bin/process_bench" speed "$tool" "$bin/from_chars_pipeline" "$scratch/big.txt" "$numbers" \
  "$scratch/speed" 3
rm -rf "$scratch/speed" "$scratch/big.txt"

echo
echo "== The same bytes on every core as on one core (and the peak memory of both)"
mkdir "$scratch/same"
# DIGEST: the md5 of the new copy that the tool wrote before it converted in blocks (the
# file of a seed is always the same), which the output must still be byte for byte. The
# full-width file's (ctrlz) is that of the tool since a text cut at 255 bytes keeps whole
# characters: before, 110 of its lines ended in a lead byte alone.
same() {  # BYTES KIND [PARAMETER [DIGEST]]
  "$bin/make_command_file" "$scratch/same.txt" "$1" 5 "$2" > /dev/null
  name="$scratch/$2-$(($1 / 1000000))MB.txt"
  [ "$1" -ge 1000000 ] || name="$scratch/$2-$(($1 / 1000))KB.txt"
  mv "$scratch/same.txt" "$name"
  "$bin/process_bench" same "$tool" "$name" "$scratch/same" ${3:-} || echo "  MISSED: $(basename "$name") ${3:-}"
  if [ -n "${4:-}" ]; then
    mkdir "$scratch/digest"
    cp "$name" "$scratch/digest/pxg_temp.txt"
    digest=$(cd "$scratch/digest" && "$tool" ${3:-} && md5sum < pxg_temp.txt | cut -d' ' -f1)
    [ "$digest" = "$4" ] && echo "    and the bytes of the tool before blocks" ||
      echo "  MISSED: $(basename "$name") ${3:-} differs from the tool before blocks"
    rm -rf "$scratch/digest"
  fi
  rm -f "$name"
}
same 1000 edges
same 2000000 edges
same 50000000 plain "" e167cd0b4c244d4e5d5261210c2f461a
same 50000000 edges /H 2472dd18b68484b38e8d2b98bacc619f
same 50000000 ctrlz "" fdd4efd61966d41f7909b5f3e1cdecbc
same 50000000 overflow
# 500 MB in, about 1 GB out, both ways, and the old copy: room for 4 GB is asked.
room=$(df -Pk "$scratch" | awk 'NR==2 {print $4}')
if [ "$room" -ge 4000000 ]; then
  same 500000000 plain "" 9fcd19cad1999a9180e6858a3c9af737
  same 500000000 edges /H
else
  echo "  500 MB skipped: $((room / 1024)) MB free in $scratch"
fi
rm -rf "$scratch/same"

echo
echo "== Start-up with and without a terminal"
"$bin/make_command_file" "$scratch/small.txt" 1024 7 > /dev/null
mkdir "$scratch/terminal"
"$bin/terminal_bench" startup "$tool" "$scratch/small.txt" "$scratch/terminal" 200

echo
echo "== Terminal redraw"
"$bin/terminal_bench" redraw

echo
echo "== Terminal host: scrolling, typing, waiting, pasting"
"$bin/terminal_bench" host

echo
echo "== Micro-benchmarks"
"$bin/converter_bench" --benchmark_counters_tabular=true

echo
echo "== Console: Output beside libvterm (target: at least as fast), typed lines beside libvterm (target:"
echo "   at most 2 times), a typed key (target: under 2 us)"
"$bin/console_bench" --benchmark_counters_tabular=true

echo
echo "== pxgcon on a terminal: paste (target: under 1 s), scroll (target: at most 1.3 bytes a"
echo "   character), typed keys, idle (target: at most 50 ms of CPU in 10 s)"
"$bin/pxgcon_bench" "$build/pxgcon" "$scratch/pxgcon" 10 ibm pc98-a000
