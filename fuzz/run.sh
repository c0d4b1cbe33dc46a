#!/bin/sh
# Runs every fuzz target side by side for SECONDS each, from a small seed corpus (the
# example command file, its lines and hand-made lines, numbers and texts), and prints
# per target the runs, the time and what was found. The corpus grows in BUILD_DIR, so a
# later run goes on from there; a crash input is kept in BUILD_DIR/fuzz-crashes.
#   sh fuzz/run.sh BUILD_DIR SECONDS
set -eu
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
targets="reader_fuzz writer_fuzz width_fuzz real48_fuzz run_fuzz key_decoder_fuzz cursor_report_fuzz"
for t in $targets; do
  [ -x "$build/fuzz/$t" ] || { echo "fuzz: $build/fuzz/$t is missing; build $build first" >&2; exit 1; }
done

seeds=$build/fuzz-seeds
rm -rf "$seeds"
mkdir -p "$seeds/lines" "$seeds/numbers" "$seeds/texts" "$seeds/keys" "$build/fuzz-crashes" "$build/fuzz-logs"
n=0
seed() {  # seed KIND PRINTF-FORMAT: one seed file from printf escapes
  n=$((n + 1))
  printf "x$2" | tail -c +2 > "$seeds/$1/hand-$n"  # x: a seed may start with "-"
}
seed lines 'hk5\r\nhka\r\nHK5\r\nhk 5\r\n'
seed lines 'lg5\r\nlgf\r\nlgF\r\nlg12\r\nlgn12\r\nly3\r\ncn12\r\nlt9\r\nlc0\r\npn7\r\nlg5\r\n'
seed lines 'hs 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\r\n'
seed lines 'hcw 1 2 3 \r\nhch 1.5 -2 3e5\r\nhcd 1 -2.7 2147483647 -2147483647\r\n'
seed lines 'hcd 1 2147483648\r\n'
seed lines 'ci 1 2 3\r\nci 1 2 3 \r\nci 1 2 3 4 5 6 7\r\npt 1.5 -2.5\r\n'
seed lines 'ch 1 -2 0.5 0 "\202\140\202\141\r\ncv 1 2 3 4 "\266\336\267\336\270\336"\r\nch 1 2 "AB CD\r\n'
seed lines 'c2 0 0 0 0 "abc \261\262\263 \212\277\216\232 \312\337\r\nck 1 2 3 4 "\377\r\n'
seed lines '10 20 100 200\r\n  12 34 56 78\r\nld 1 2 3 4\r\n0 0 1.5 -12\r\n'
seed lines '1E38 1E39 2E38 0.01E39\r\n1e$A 1E-$A .5 5.\r\n1E-50 +. - +\r\n'
seed lines '# comment\r\nhd\r\nhq\r\nhn\r\nhp\r\n\r\n   \r\n'
seed lines 'lg5\nlg6\r\r\nlg7\032lg8\r\n'
seed lines "$(printf '%0300d' 7)\\r\\n"
seed numbers '1.5'
seed numbers '-0.25'
seed numbers '12345.678'
seed numbers '9.99999999999'
seed numbers '1.7014118346E+38'
seed numbers '2.9387358771E-39'
seed numbers '0.0000000000000000000000000001E64'
seed numbers '1e$A'
seed numbers '1E-$3f'
seed numbers '+5.'
seed numbers '\201\000\000\000\000\000'
seed numbers '\377\377\377\377\377\377'
seed numbers '\001\000\000\000\000\200'
seed texts 'Ab1'
seed texts '\266\336\266\266\337\312\337\263\336\263\337\336'
seed texts '\211\237\200\101\375\101\011\140\134\176"'
seed texts '\202\140\202\141\202\142\203\113\203\160\203\224\203\102\201\133\201\223\201\213'
seed texts '\262\333\312\242\261\243\201'
seed texts "$(printf '%0128d' 0 | tr 0 a)"
# Terminal input (the first byte of a key seed picks the size of the reads).
seed keys '\001\033[A\033OP\033[1;5D\033[15;2~\033[27;5;9~\033[1;5;3~'
seed keys '\003\033[200~ab\r\033[A\343\201\202\033[201~\033x\033'
seed keys '\002\033[97;5u\033[57441;2u\033[57441;1:3u\033[?27u\033\033[A\033[[B'
seed keys '\004\033[5;3R\033[12;80Rx\033[3$\033[5^\033Oa\357\275\261\360\237\230\200'
if [ -f "$here/examples/pxg_temp.txt" ]; then
  cp "$here/examples/pxg_temp.txt" "$seeds/lines/example"
  # each line of the example alone, too
  awk 'BEGIN { RS = "\r\n" } { f = sprintf("%s/lines/example-%03d", dir, NR); printf "%s\r\n", $0 > f; close(f) }' \
    dir="$seeds" "$here/examples/pxg_temp.txt"
fi

kind_of() {
  case $1 in
    real48_fuzz) echo numbers ;;
    width_fuzz) echo texts ;;
    key_decoder_fuzz | cursor_report_fuzz) echo keys ;;
    *) echo lines ;;
  esac
}

echo "fuzzing $targets for $seconds s each, side by side"
for t in $targets; do
  corpus=$build/fuzz-corpus/$t
  mkdir -p "$corpus"
  cp "$seeds/$(kind_of "$t")"/* "$corpus/"
  (
    cd "$build/fuzz-logs"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
      "$build/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$t-" "$corpus" > "$t.log" 2>&1
    echo "exit $?" >> "$t.log"
  ) &
done
wait

status=0
printf '%-12s %10s %8s %9s %7s %8s  %s\n' target runs seconds exec/s cov corpus result
for t in $targets; do
  log=$build/fuzz-logs/$t.log
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  secs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -1)
  rate=$(sed -n 's/.*DONE .*exec\/s: \([0-9]*\).*/\1/p' "$log" | tail -1)
  cov=$(sed -n 's/.*DONE *cov: \([0-9]*\).*/\1/p' "$log" | tail -1)
  files=$(ls "$build/fuzz-corpus/$t" | wc -l)
  if grep -q '^exit 0$' "$log"; then
    result=ok
  else
    status=1
    found=$(sed -n 's/.*Test unit written to \(.*\)/\1/p' "$log" | tail -1)
    why=$(grep -m1 -E 'fuzz check failed|ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error' "$log" || true)
    result="FOUND ${found:-(no input saved)}: $why (log $log)"
  fi
  printf '%-12s %10s %8s %9s %7s %8s  %s\n' "$t" "${runs:--}" "${secs:--}" "${rate:--}" "${cov:--}" "$files" "$result"
done
exit $status
