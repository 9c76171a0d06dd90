#!/usr/bin/env bash
# A whole-file copy of a generated WMV (at least 200 MB) through the media layer, beside cp
# and ffmpeg -c copy. Usage: bench/wmv/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
work="$build/bench/wmv"
mkdir -p "$work"
in="$work/in.wmv"
if [ ! -s "$in" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 \
    -f lavfi -i sine=frequency=440:sample_rate=44100 -t 90 \
    -c:v wmv2 -q:v 1 -g 30 -c:a wmav2 -b:a 128k -ac 2 "$in"
fi
runs=${RUNS:-5}
median() { sort -g | awk '{ v[NR]=$1 } END { print v[int((NR+1)/2)], v[1], v[NR] }'; }
timeit() { # prints "median min max peakKB"
  local t=() mem=0 line
  "$@" >/dev/null 2>&1
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
    line=$(tail -n 1 "$work/time.txt")
    t+=("${line% *}"); [ "${line#* }" -gt "$mem" ] && mem=${line#* }
  done
  echo "$(printf '%s\n' "${t[@]}" | median) $mem"
}
read -r cp cpmin cpmax cpmem < <(timeit cp "$in" "$work/cp.wmv")
read -r ff ffmin ffmax ffmem < <(timeit ffmpeg -nostdin -v error -y -i "$in" -map 0 -c copy "$work/ffmpeg.wmv")
read -r cw cwmin cwmax cwmem < <(timeit "$build/bin/wmv_copy_bench" "$in" "$work/copy.wmv")
size=$(stat -c %s "$in")
awk -v s="$size" -v cp="$cp" -v ff="$ff" -v cw="$cw" -v cwmin="$cwmin" -v cwmax="$cwmax" -v mem="$cwmem" -v ffmem="$ffmem" 'BEGIN {
  printf "WMV whole-file copy of %.0f MB (median of runs, s): cp %.2f, ffmpeg %.2f, media layer %.2f (%.2f-%.2f)\n", s/1048576, cp, ff, cw, cwmin, cwmax;
  printf "media layer: %.2fx the time of cp, %.2fx faster than ffmpeg; peak memory %.1f MB (ffmpeg %.1f MB)\n", cw/cp, ff/cw, mem/1024, ffmem/1024 }'
rm -f "$work/cp.wmv" "$work/ffmpeg.wmv" "$work/copy.wmv"
