#!/usr/bin/env bash
# Times Open+SaveAs of a large FLV (FLV1 + MP3) against cp of the same bytes and ffmpeg's
# stream copy, to a new name and over an existing file (bench/lib.sh says how).
# $1: the build folder (with bin/tagloom_bench). The input is made once and cached there.
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../lib.sh"
build="$(cd "${1:-build}" && pwd)"
bench="$build/bin/tagloom_bench"
work="$build/bench/flv"
mkdir -p "$work"
in="$work/input.flv"

if [ ! -x "$bench" ]; then
  echo "flv: $bench is not built" >&2
  exit 1
fi

min_bytes=$((200 * 1024 * 1024))
if [ ! -f "$in" ] || [ "$(stat -c %s "$in")" -lt "$min_bytes" ]; then
  echo "flv: making a test input of at least 200 MB (once) ..."
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -t 150 -c:v flv -q:v 2 -g 60 -c:a libmp3lame -b:a 128k "$in"
fi
size=$(stat -c %s "$in")
echo "flv: input $((size / 1024 / 1024)) MB"

runs=${RUNS:-5}
bench_work="$work"
# cp's source: the library's own output, written once.
cpsrc="$work/cp_source.flv"
rm -f "$cpsrc"
"$bench" "$in" "$cpsrc" >/dev/null
bench_reset
bench_inputs=("$in" "$cpsrc")
bench_add SaveAs "$work/out_tagloom.flv" "$bench" "$in" "$work/out_tagloom.flv"
bench_add ffmpeg "$work/out_ffmpeg.flv" ffmpeg -nostdin -v error -y -i "$in" -c copy "$work/out_ffmpeg.flv"
bench_add cp "$work/out_cp.flv" cp "$cpsrc" "$work/out_cp.flv"
bench_measure "$runs" new replace
echo "flv: median of $runs runs per case (bench/lib.sh)"
for case in new replace; do
  read -r tl tlmin tlmax tlmem _ < <(bench_summary SaveAs "$case")
  read -r ff _ _ ffmem _ < <(bench_summary ffmpeg "$case")
  read -r cp _ _ cpmem _ < <(bench_summary cp "$case")
  awk -v c="$case" -v cp="$cp" -v ff="$ff" -v tl="$tl" -v m="$tlmem" -v fm="$ffmem" 'BEGIN {
    printf "flv %-7s cp %.3f s, ffmpeg copy %.3f s (peak %.1f MB), SaveAs %.3f s (peak %.1f MB)\n", c, cp, ff, fm / 1024, tl, m / 1024
    printf "flv %-7s SaveAs / cp = %.2f (target <= 1.30), ffmpeg / SaveAs = %.2f (target >= 1.25), peak %.1f MB (target < 64)\n", c, tl / (cp > 0 ? cp : 1), ff / (tl > 0 ? tl : 1), m / 1024
  }'
done
bench_cleanup
rm -f "$cpsrc"
