#!/usr/bin/env bash
# Times a full AVI copy (every frame, then the audio) through the media layer against cp
# and `ffmpeg -c copy` on a generated MPEG-4 + MP3 file of over 200 MB, and shows the peak
# memory of each; a file of a quarter of the size shows whether memory grows with size.
# Usage: bench/avi/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
bench="$build/bin/avi_copy_bench"
work="$build/bench/avi"
mkdir -p "$work"
[ -x "$bench" ] || { echo "build avi_copy_bench first ($bench is missing)"; exit 1; }

in="$work/input.avi"
small="$work/input_quarter.avi"
if [ ! -s "$in" ]; then
  echo "generating $in (once; cached)"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 \
    -t 160 -c:v mpeg4 -q:v 2 -g 50 -c:a libmp3lame -b:a 192k -f avi "$in.part"
  mv "$in.part" "$in"
fi
if [ ! -s "$small" ]; then
  ffmpeg -v error -y -i "$in" -t 40 -c copy "$small.part.avi"
  mv "$small.part.avi" "$small"
fi

# One timed run of a command (outputs removed and written back first, so that no run pays
# for another's writeback): appends "seconds peak_kib cpu_seconds" to the file named by $1.
run_once() {
  local sink="$1" log="$work/time.log" wall rss cpu
  shift
  rm -f "$work"/out.*
  sync
  /usr/bin/time -v -o "$log" "$@" >/dev/null
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log" |
         awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$log")
  echo "$wall $rss $cpu" >>"$sink"
}
# "median_seconds best_seconds peak_kib best_cpu_seconds" of the runs in a file.
summary()
{
  sort -g "$1" | awk '{ t[NR] = $1; if ($2 > p) p = $2; if (NR == 1 || $3 < c) c = $3 }
                      END { print t[int((NR + 1) / 2)], t[1], p, c }'
}

cat "$in" "$small" >/dev/null # everything from the page cache, for every contender alike
size_mb=$(( $(stat -c %s "$in") / 1000000 ))
# The contenders take turns, so that a busy moment of the machine spreads over all of them.
runs=9
rm -f "$work"/*.runs
for _ in $(seq "$runs"); do
  run_once "$work/cp.runs" cp "$in" "$work/out.cp.avi"
  run_once "$work/ff.runs" ffmpeg -v error -y -i "$in" -map 0 -c copy "$work/out.ffmpeg.avi"
  run_once "$work/small.runs" "$bench" "$small" "$work/out.ours.avi"
  run_once "$work/our.runs" "$bench" "$in" "$work/out.ours.avi"
done
read -r cp_s cp_best cp_kib cp_cpu < <(summary "$work/cp.runs")
read -r ff_s ff_best ff_kib ff_cpu < <(summary "$work/ff.runs")
read -r small_s small_best small_kib small_cpu < <(summary "$work/small.runs")
read -r our_s our_best our_kib our_cpu < <(summary "$work/our.runs")

# The copy must be a valid file with every packet of the input.
"$bench" "$in" "$work/out.ours.avi" >/dev/null
problems=$(ffprobe -v error "$work/out.ours.avi" 2>&1 | head -5)
count() { ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1" | tr '\n' ' '; }
in_packets=$(count "$in")
out_packets=$(count "$work/out.ours.avi")
rm -f "$work"/out.* "$work"/*.runs "$work/time.log"

printf 'input: %s MB MPEG-4 + MP3; median and best of %s runs\n' "$size_mb" "$runs"
row() { printf '%-28s %6s s (best %6s s, cpu %5s s) %9s KiB peak\n' "$@"; }
row "cp" "$cp_s" "$cp_best" "$cp_cpu" "$cp_kib"
row "ffmpeg -c copy" "$ff_s" "$ff_best" "$ff_cpu" "$ff_kib"
row "CDecAVIAudio->CEncAVIAudio" "$our_s" "$our_best" "$our_cpu" "$our_kib"
row "  same, quarter-size input" "$small_s" "$small_best" "$small_cpu" "$small_kib"
printf 'packets per stream: input %s/ copy %s%s\n' "$in_packets" "$out_packets" "${problems:+; ffprobe: $problems}"
# On a shared machine the best run and the CPU time (user + system, the least of the runs)
# show the work itself; the median wall time shows the machine's load too.
awk -v c="$cp_s" -v f="$ff_s" -v o="$our_s" -v cb="$cp_best" -v fb="$ff_best" -v ob="$our_best" \
    -v cc="$cp_cpu" -v fc="$ff_cpu" -v oc="$our_cpu" -v ok="$our_kib" -v sk="$small_kib" 'BEGIN {
  printf "ours / cp      = %.2f best, %.2f median, %.2f cpu  (target <= 1.3)\n", ob / cb, o / c, oc / cc
  printf "ffmpeg / ours  = %.2f best, %.2f median, %.2f cpu  (target >= 1.5)\n", fb / ob, f / o, fc / oc
  printf "peak memory, full / quarter-size input = %.2f\n", ok / sk
}'
