#!/usr/bin/env bash
# Joins of 2, 100 and 1,000 one-second segments of AVI, WAV, WMV, WMA and FLV (hard links of one segment):
# time, time per output byte against cp of the same bytes, and peak memory, every run to a
# new name (bench/lib.sh says how). Appends its rows to build/bench/report.md (or prints
# them when run alone).
#
#   bench/ops/join-scaling.sh BUILD_DIR
#   RUNS=3 COUNTS="2 100 1000" FORMATS="avi wav" bench/ops/join-scaling.sh build
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../lib.sh"

build="$(cd "${1:-build}" && pwd)"
cli="$build/bin/clipwerk-cli"
runs="${RUNS:-3}"
counts="${COUNTS:-2 100 1000}"
formats="${FORMATS:-avi wav wmv wma flv}"
work="$build/bench/join-scaling"
report="${REPORT:-$build/bench/report.md}"
bench_work="$work/runs"
mkdir -p "$work" "$bench_work"
[ -x "$cli" ] || { echo "bench: $cli is not built" >&2; exit 1; }

ff() { ffmpeg -nostdin -v error -y "$@"; }

# One second of each format, made once and kept.
segment() {
  local fmt=$1 f="$work/segment.$1" v="testsrc2=size=640x360:rate=30"
  if [ ! -s "$f" ]; then
    case $fmt in
      avi) ff -f lavfi -i "$v" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 1 \
             -c:v mpeg4 -q:v 4 -g 30 -c:a libmp3lame -b:a 192k -ac 2 "$f" ;;
      wav) ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 1 -ac 2 -c:a pcm_s16le "$f" ;;
      wmv) ff -f lavfi -i "$v" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 1 \
             -c:v wmv2 -q:v 4 -g 30 -c:a wmav2 -b:a 128k -ac 2 "$f" ;;
      wma) ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 1 -ac 2 -c:a wmav2 -b:a 320k "$f" ;;
      flv) ff -f lavfi -i "$v" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 1 \
             -c:v flv -q:v 3 -g 30 -c:a libmp3lame -b:a 128k "$f" ;;
    esac
  fi
  echo "$f"
}

# The segment under n names in a folder of its own.
inputs_of() {
  local fmt=$1 n=$2 dir="$work/$1_$2"
  if [ ! -e "$dir/part$(printf %04d $((n - 1))).$fmt" ]; then
    rm -rf "$dir"; mkdir -p "$dir"
    for i in $(seq 0 $((n - 1))); do
      ln "$(segment "$fmt")" "$dir/part$(printf %04d "$i").$fmt"
    done
  fi
  echo "$dir"
}

{
  echo
  echo "Join scaling: 2, 100 and 1,000 one-second inputs per format, each run to a new name. Median of $runs runs;"
  echo "per-byte times in ns per output byte; memory is peak RSS. Targets: peak ≤ 64 MB at 1,000"
  echo "inputs, and the time per byte at 1,000 inputs within 1.5× of that at 2."
  echo
  echo "| join | inputs | output MB | clipwerk s | cp s | clipwerk ns/B | cp ns/B | vs cp | peak MB |"
  echo "|---|---|---|---|---|---|---|---|---|"
} | tee -a "$report"

summary=()
for fmt in $formats; do
  perbyte2="" perbyte1000="" mem1000=""
  for n in $counts; do
    dir=$(inputs_of "$fmt" "$n")
    cpsrc="$work/cp_source.$fmt"
    rm -f "$cpsrc"
    "$cli" "$fmt" link -o "$cpsrc" --quiet "$dir"/part*."$fmt" || echo "bench: $fmt link of $n failed" >&2
    size=$(stat -c %s "$cpsrc" 2>/dev/null || echo 0)
    bench_reset
    bench_inputs=("$dir"/part*."$fmt" "$cpsrc")
    bench_add clipwerk "$work/joined.$fmt" "$cli" "$fmt" link -o "$work/joined.$fmt" --quiet "$dir"/part*."$fmt"
    bench_add cp "$work/copy.$fmt" cp "$cpsrc" "$work/copy.$fmt"
    bench_measure "$runs" new
    read -r t _ _ mem _ < <(bench_summary clipwerk new)
    read -r cpt _ _ _ < <(bench_summary cp new)
    bench_cleanup
    rm -f "$cpsrc"
    row=$(awk -v f="$fmt" -v n="$n" -v s="$size" -v t="$t" -v c="$cpt" -v m="$mem" 'BEGIN {
      pb = s > 0 ? t * 1e9 / s : 0; cb = s > 0 ? c * 1e9 / s : 0; r = c > 0 ? t / c : 0;
      printf "| %s link | %d | %.1f | %.3f | %.3f | %.2f | %.2f | %.1f× | %.1f |", f, n, s / 1048576, t, c, pb, cb, r, m / 1024 }')
    echo "$row" | tee -a "$report"
    pb=$(awk -v s="$size" -v t="$t" 'BEGIN { print (s > 0 ? t / s : 0) }')
    [ "$n" = 2 ] && perbyte2=$pb
    [ "$n" = 1000 ] && { perbyte1000=$pb; mem1000=$mem; }
  done
  if [ -n "$perbyte2" ] && [ -n "$perbyte1000" ]; then
    summary+=("$(awk -v f="$fmt" -v a="$perbyte2" -v b="$perbyte1000" -v m="$mem1000" 'BEGIN {
      r = a > 0 ? b / a : 0;
      printf "%s: time per byte at 1,000 inputs %.2f× that at 2 (%s), peak %.1f MB (%s)", f, r,
        r <= 1.5 ? "meets 1.5×" : "MISSES 1.5×", m / 1024, m <= 65536 ? "meets 64 MB" : "MISSES 64 MB" }')")
  fi
done
{
  echo
  for line in "${summary[@]}"; do echo "- $line"; done
} | tee -a "$report"
