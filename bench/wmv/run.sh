#!/usr/bin/env bash
# A whole-file copy of a generated WMV (at least 200 MB) through the media layer, beside cp
# of the same bytes and ffmpeg -c copy, each to a new name and each over an existing file
# (bench/lib.sh says how every run is measured). Usage: bench/wmv/run.sh BUILD_DIR
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../lib.sh"
build="$(cd "${1:-build}" && pwd)"
work="$build/bench/wmv"
bench_work="$work"
mkdir -p "$work"
bench="$build/bin/wmv_copy_bench"
[ -x "$bench" ] || { echo "wmv: $bench is not built" >&2; exit 1; }
in="$work/in.wmv"
if [ ! -s "$in" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 \
    -f lavfi -i sine=frequency=440:sample_rate=44100 -t 90 \
    -c:v wmv2 -q:v 1 -g 30 -c:a wmav2 -b:a 128k -ac 2 "$in"
fi
runs=${RUNS:-5}
# cp's source: the media layer's copy, written once.
cpsrc="$work/cp_source.wmv"
rm -f "$cpsrc"
"$bench" "$in" "$cpsrc" >/dev/null
bench_reset
bench_inputs=("$in" "$cpsrc")
bench_add ours "$work/copy.wmv" "$bench" "$in" "$work/copy.wmv"
bench_add ffmpeg "$work/ffmpeg.wmv" ffmpeg -nostdin -v error -y -i "$in" -map 0 -c copy "$work/ffmpeg.wmv"
bench_add cp "$work/cp.wmv" cp "$cpsrc" "$work/cp.wmv"
bench_measure "$runs" new replace
size=$(stat -c %s "$cpsrc")
echo "WMV whole-file copy of $((size / 1048576)) MB, median of $runs runs (s; min-max of the media layer)"
for case in new replace; do
  read -r cw cwmin cwmax cwmem _ < <(bench_summary ours "$case")
  read -r ff _ _ ffmem _ < <(bench_summary ffmpeg "$case")
  read -r cp _ _ _ < <(bench_summary cp "$case")
  awk -v c="$case" -v cp="$cp" -v ff="$ff" -v cw="$cw" -v cwmin="$cwmin" -v cwmax="$cwmax" -v mem="$cwmem" -v ffmem="$ffmem" 'BEGIN {
    printf "%-7s cp %.2f, ffmpeg %.2f, media layer %.2f (%.2f-%.2f): %.2fx the time of cp (target <= 1.3), %.2fx faster than ffmpeg (target >= 1.25); peak %.1f MB (ffmpeg %.1f MB)\n",
      c, cp, ff, cw, cwmin, cwmax, cw / cp, ff / cw, mem / 1024, ffmem / 1024 }'
done
bench_cleanup
rm -f "$cpsrc"
