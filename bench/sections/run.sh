#!/usr/bin/env bash
# Times several sections and a split of a generated MPEG-4 + MP3 AVI file of about 400 MB:
# three sections, one output each (--each), the same three joined into one output, and a
# split into parts of at most 25 MiB, against cp of the same outputs' bytes and against
# ffmpeg cutting the same sections with one -ss/-to -c copy run each (and, for the joined
# row, its concat of them) (bench/lib.sh says how every row is measured).
# Usage: bench/sections/run.sh BUILD_DIR
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../lib.sh"
build="$(cd "${1:-build}" && pwd)"
cli="$build/bin/clipwerk-cli"
work="$build/bench/sections"
mkdir -p "$work"
[ -x "$cli" ] || { echo "build clipwerk-cli first ($cli is missing)"; exit 1; }

in="$work/input.avi"
if [ ! -s "$in" ]; then
  echo "generating $in (once; cached)"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 \
    -t 280 -c:v mpeg4 -q:v 2 -g 50 -c:a libmp3lame -b:a 192k -f avi "$in.part"
  mv "$in.part" "$in"
fi
runs=${RUNS:-5}
bench_work="$work"
size_mb=$(( $(stat -c %s "$in") / 1000000 ))
source "$(cd "$(dirname "$0")" && pwd)/rows.sh"

# 1. Three sections, one output each. ffmpeg starts each at the same key frame ours does.
sections=("20-60" "100-160" "200-250")
starts=(); ends=()
for s in "${sections[@]}"; do
  plan=$("$cli" avi extract "$in" --range "$s" --plan 2>/dev/null)
  starts+=("$(awk '/^start-ms/ { printf "%.3f", $2 / 1000 }' <<<"$plan")")
  ends+=("${s#*-}")
done
ours="rm -f $work/ours-*.avi; $cli avi extract $in -q --each -o $work/ours.avi"
for s in "${sections[@]}"; do ours+=" --range $s"; done
ffm="rm -f $work/ff-*.avi"
for k in 0 1 2; do
  ffm+="; ffmpeg -nostdin -v error -y -ss ${starts[$k]} -to ${ends[$k]} -i $in -map 0 -c copy $work/ff-$k.avi"
done
eval "$ours" >/dev/null
cpsrc=("$work"/ours-00[123].avi)
mkdir -p "$work/cpsrc"
cp "${cpsrc[@]}" "$work/cpsrc/"
measure_row avi "$work/ours-001.avi" "$work/ff-0.avi"
printf 'input: %s MB MPEG-4 + MP3 AVI; median and best of %s runs per case (bench/lib.sh)\n' "$size_mb" "$runs"
echo "-- three sections (20-60 s, 100-160 s, 200-250 s), one file each"
print_row avi

# 2. The same three sections joined into one output; ffmpeg cuts them into files of its own
# and joins those with its concat demuxer, then removes them.
ours="rm -f $work/ours-*.avi; $cli avi extract $in -q -o $work/ours-001.avi"
for s in "${sections[@]}"; do ours+=" --range $s"; done
ffm="rm -f $work/ff-*.avi $work/ff-list.txt"
for k in 0 1 2; do
  ffm+="; ffmpeg -nostdin -v error -y -ss ${starts[$k]} -to ${ends[$k]} -i $in -map 0 -c copy $work/ff-p$k.avi"
  ffm+="; echo \"file '$work/ff-p$k.avi'\" >>$work/ff-list.txt"
done
ffm+="; ffmpeg -nostdin -v error -y -f concat -safe 0 -i $work/ff-list.txt -map 0 -c copy $work/ff-0.avi"
ffm+="; rm -f $work/ff-p*.avi $work/ff-list.txt"
eval "$ours" >/dev/null
mkdir -p "$work/cpsrc"
cp "$work/ours-001.avi" "$work/cpsrc/"
measure_row avi "$work/ours-001.avi" "$work/ff-0.avi"
echo "-- the same three sections joined into one file"
print_row avi

# 3. Parts of at most 25 MiB; ffmpeg cuts the same parts (our plan's key frames).
plan=$("$cli" avi split "$in" --size 25M --plan 2>/dev/null)
mapfile -t cut < <(awk '/^start-ms/ { printf "%.3f\n", $2 / 1000 }' <<<"$plan")
ours="rm -f $work/ours-*.avi; $cli avi split $in -q --size 25M -o $work/ours.avi"
ffm="rm -f $work/ff-*.avi"
for k in "${!cut[@]}"; do
  to=""
  [ $((k + 1)) -lt ${#cut[@]} ] && to="-to ${cut[$((k + 1))]}"
  ffm+="; ffmpeg -nostdin -v error -y -ss ${cut[$k]} $to -i $in -map 0 -c copy $work/ff-$k.avi"
done
eval "$ours" >/dev/null 2>&1
mkdir -p "$work/cpsrc"
cp "$work"/ours-*.avi "$work/cpsrc/"
parts=$(ls "$work"/ours-*.avi | wc -l)
over=$(stat -c %s "$work"/ours-*.avi | awk -v l=$((25 << 20)) '$1 > l' | wc -l)
measure_row avi "$work/ours-001.avi" "$work/ff-0.avi"
echo "-- split --size 25M: $parts parts, $over over the limit"
print_row avi

# Windows Media: the same rows on a WMV input.
"$(dirname "$0")/wmv.sh" "$build"
