#!/usr/bin/env bash
# Times several sections and a split of a generated WMV 2 + WMA 2 file of about 400 MB:
# three sections joined into one output, and a split into parts of at most 25 MiB, against
# cp of the same outputs' bytes and against ffmpeg doing the same with one -ss/-to -c copy
# run per section (plus its concat demuxer for the joined output), starting at the key
# frames ours starts at (bench/lib.sh says how every row is measured).
# Usage: bench/sections/wmv.sh BUILD_DIR
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../lib.sh"
build="$(cd "${1:-build}" && pwd)"
cli="$build/bin/clipwerk-cli"
work="$build/bench/sections/wmv"
mkdir -p "$work"
[ -x "$cli" ] || { echo "build clipwerk-cli first ($cli is missing)"; exit 1; }

in="$work/input.wmv"
if [ ! -s "$in" ]; then
  echo "generating $in (once; cached)"
  # A key frame every sixth of a second: a GOP is under 3 % of 25 MiB, so parts can fill 97 %.
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 \
    -t 150 -c:v wmv2 -q:v 2 -g 5 -c:a wmav2 -b:a 128k -ac 2 -f asf "$in.part"
  mv "$in.part" "$in"
fi
runs=${RUNS:-5}
bench_work="$work"
size_mb=$(( $(stat -c %s "$in") / 1000000 ))
source "$(cd "$(dirname "$0")" && pwd)/rows.sh"

# 1. Three sections into one output. ffmpeg cuts each from the key frame ours starts at and
# joins the three with its concat demuxer.
sections=("20-50" "70-110" "130-145")
ours="rm -f $work/ours.wmv; $cli wmv extract $in -q -o $work/ours.wmv"
ffm="rm -f $work/ff*.wmv; : > $work/list.txt"
k=0
for s in "${sections[@]}"; do
  ours+=" --range $s"
  start=$("$cli" wmv extract "$in" --range "$s" --plan 2>/dev/null | awk '/^start-ms/ { printf "%.3f", $2 / 1000 }')
  ffm+="; ffmpeg -nostdin -v error -y -ss $start -to ${s#*-} -i $in -map 0 -c copy $work/ff-$k.wmv"
  ffm+="; echo \"file '$work/ff-$k.wmv'\" >> $work/list.txt"
  k=$((k + 1))
done
ffm+="; ffmpeg -nostdin -v error -y -f concat -safe 0 -i $work/list.txt -map 0 -c copy $work/ff.wmv; rm -f $work/ff-*.wmv"
eval "$ours" >/dev/null
mkdir -p "$work/cpsrc"
cp "$work/ours.wmv" "$work/cpsrc/"
measure_row wmv "$work/ours.wmv" "$work/ff.wmv"
printf 'input: %s MB WMV 2 + WMA 2; median and best of %s runs per case (bench/lib.sh)\n' "$size_mb" "$runs"
echo "-- three sections (20-50 s, 70-110 s, 130-145 s) joined into one file"
print_row wmv

# 2. Parts of at most 25 MiB; ffmpeg cuts the same parts (our plan's key frames).
plan=$("$cli" wmv split "$in" --size 25M --plan 2>/dev/null)
mapfile -t cut < <(awk '/^start-ms/ { printf "%.3f\n", $2 / 1000 }' <<<"$plan")
ours="rm -f $work/ours-*.wmv; $cli wmv split $in -q --size 25M -o $work/ours.wmv"
ffm="rm -f $work/ff*.wmv"
for k in "${!cut[@]}"; do
  to=""
  [ $((k + 1)) -lt ${#cut[@]} ] && to="-to ${cut[$((k + 1))]}"
  name=$([ "$k" = 0 ] && echo ff || echo "ff-$k")
  ffm+="; ffmpeg -nostdin -v error -y -ss ${cut[$k]} $to -i $in -map 0 -c copy $work/$name.wmv"
done
eval "$ours" >/dev/null 2>&1
mkdir -p "$work/cpsrc"
cp "$work"/ours-*.wmv "$work/cpsrc/"
parts=$(ls "$work"/ours-*.wmv | wc -l)
limit=$((25 << 20))
over=$(stat -c %s "$work"/ours-*.wmv | awk -v l=$limit '$1 > l' | wc -l)
under=$(stat -c %s "$work"/ours-*.wmv | head -n -1 | awk -v l=$limit '$1 * 100 < l * 97' | wc -l)
measure_row wmv "$work/ours-001.wmv" "$work/ff.wmv"
echo "-- split --size 25M: $parts parts, $over over the limit, $under of the parts before the last under 97 %"
print_row wmv
