#!/usr/bin/env bash
# Three sections of a generated H.264 + AAC MP4 of about 400 MB joined into one output,
# against cp of the same output's bytes and against ffmpeg cutting the same sections with one
# -ss/-to -c copy run each and joining the pieces with its concat demuxer (bench/lib.sh says
# how every row is measured).
# Usage: bench/mp4sections/run.sh BUILD_DIR
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../lib.sh"
build="$(cd "${1:-build}" && pwd)"
cli="$build/bin/clipwerk-cli"
work="$build/bench/mp4sections"
mkdir -p "$work"
[ -x "$cli" ] || { echo "build clipwerk-cli first ($cli is missing)"; exit 1; }

in="$work/input.mp4"
if [ ! -s "$in" ]; then
  echo "generating $in (once; cached)"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 240 -c:v libx264 -preset ultrafast -b:v 14M -g 30 -c:a aac -b:a 192k -ac 2 -f mp4 "$in.part"
  mv "$in.part" "$in"
fi
runs=${RUNS:-5}
bench_work="$work"
size_mb=$(( $(stat -c %s "$in") / 1000000 ))
row() { printf '%-40s %6s s (best %6s s, cpu %5s s) %9s KiB peak\n' "$@"; }

sections=("20-60" "100-150" "180-220")
ours="$cli mp4 extract $in -q -o $work/ours.mp4"
for s in "${sections[@]}"; do ours+=" --range $s"; done
# ffmpeg starts each piece at the key frame ours starts the section at.
ffm="rm -f $work/ff-*.mp4; : > $work/ff.txt"
k=0
for s in "${sections[@]}"; do
  start=$("$cli" mp4 extract "$in" --range "$s" --plan 2>/dev/null | awk '/^start-ms/ { printf "%.3f", $2 / 1000 }')
  ffm+="; ffmpeg -nostdin -v error -y -ss $start -to ${s#*-} -i $in -map 0 -c copy $work/ff-$k.mp4"
  ffm+="; echo \"file '$work/ff-$k.mp4'\" >> $work/ff.txt"
  k=$((k + 1))
done
ffm+="; ffmpeg -nostdin -v error -y -f concat -safe 0 -i $work/ff.txt -map 0 -c copy $work/ff-joined.mp4"

rm -f "$work/ours.mp4"
eval "$ours"
cp "$work/ours.mp4" "$work/cpsrc.mp4"
bench_reset
bench_inputs=("$in" "$work/cpsrc.mp4")
bench_add cp "$work/cp.mp4" cp "$work/cpsrc.mp4" "$work/cp.mp4"
bench_add ffmpeg "$work/ff-joined.mp4" bash -c "$ffm"
bench_add ours "$work/ours.mp4" bash -c "$ours"
bench_measure "$runs" new
printf 'input: %s MB H.264 + AAC MP4; median and best of %s runs per case (bench/lib.sh)\n' "$size_mb" "$runs"
echo "-- three sections (20-60 s, 100-150 s, 180-220 s) joined into one file: $(( $(stat -c %s "$work/cpsrc.mp4") / 1000000 )) MB"
for name in cp ffmpeg ours; do
  read -r s best _ kib cpu < <(bench_summary "$name" new)
  row "$name" "$s" "$best" "$cpu" "$kib"
done
bench_cleanup
rm -f "$work/cpsrc.mp4" "$work/ours.mp4" "$work/cp.mp4" "$work"/ff-*.mp4 "$work/ff.txt"
