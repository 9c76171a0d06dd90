#!/usr/bin/env bash
# Times a full AVI copy (every frame, then the audio) through the media layer against cp
# of the same bytes and `ffmpeg -c copy` on a generated MPEG-4 + MP3 file of over 200 MB, to
# a new name and over an existing file (bench/lib.sh says how), and shows the peak memory of
# each; a file of a quarter of the size shows whether memory grows with size.
# Usage: bench/avi/run.sh BUILD_DIR
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../lib.sh"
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

runs=${RUNS:-9}
bench_work="$work"
size_mb=$(( $(stat -c %s "$in") / 1000000 ))
# cp's source: our copy of the input, written once.
cpsrc="$work/cp_source.avi"
rm -f "$cpsrc"
"$bench" "$in" "$cpsrc" >/dev/null
bench_reset
bench_inputs=("$in" "$small" "$cpsrc")
bench_add cp "$work/out.cp.avi" cp "$cpsrc" "$work/out.cp.avi"
bench_add ffmpeg "$work/out.ffmpeg.avi" ffmpeg -nostdin -v error -y -i "$in" -map 0 -c copy "$work/out.ffmpeg.avi"
bench_add small "$work/out.small.avi" "$bench" "$small" "$work/out.small.avi"
bench_add ours "$work/out.ours.avi" "$bench" "$in" "$work/out.ours.avi"
bench_measure "$runs" new replace

# The copy must be a valid file with every packet of the input.
problems=$(ffprobe -v error "$cpsrc" 2>&1 | head -5)
count() { ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1" | tr '\n' ' '; }
in_packets=$(count "$in")
out_packets=$(count "$cpsrc")

printf 'input: %s MB MPEG-4 + MP3; median and best of %s runs per case (bench/lib.sh)\n' "$size_mb" "$runs"
row() { printf '%-34s %6s s (best %6s s, cpu %5s s) %9s KiB peak\n' "$@"; }
for case in new replace; do
  read -r cp_s cp_best _ cp_kib cp_cpu < <(bench_summary cp "$case")
  read -r ff_s ff_best _ ff_kib ff_cpu < <(bench_summary ffmpeg "$case")
  read -r small_s small_best _ small_kib small_cpu < <(bench_summary small "$case")
  read -r our_s our_best _ our_kib our_cpu < <(bench_summary ours "$case")
  echo "-- $case output"
  row "cp" "$cp_s" "$cp_best" "$cp_cpu" "$cp_kib"
  row "ffmpeg -c copy" "$ff_s" "$ff_best" "$ff_cpu" "$ff_kib"
  row "CDecAVIAudio->CEncAVIAudio" "$our_s" "$our_best" "$our_cpu" "$our_kib"
  row "  same, quarter-size input" "$small_s" "$small_best" "$small_cpu" "$small_kib"
  # On a shared machine the best run and the CPU time (user + system, the least of the runs)
  # show the work itself; the median wall time shows the machine's load too.
  awk -v c="$cp_s" -v f="$ff_s" -v o="$our_s" -v cb="$cp_best" -v fb="$ff_best" -v ob="$our_best" \
      -v cc="$cp_cpu" -v fc="$ff_cpu" -v oc="$our_cpu" -v ok="$our_kib" -v sk="$small_kib" 'BEGIN {
    printf "ours / cp      = %.2f best, %.2f median, %.2f cpu  (target <= 1.3)\n", ob / cb, o / c, oc / (cc > 0 ? cc : 0.01)
    printf "ffmpeg / ours  = %.2f best, %.2f median, %.2f cpu  (target >= 1.25)\n", fb / ob, f / o, fc / oc
    printf "peak memory, full / quarter-size input = %.2f\n", ok / sk
  }'
done
printf 'packets per stream: input %s/ copy %s%s\n' "$in_packets" "$out_packets" "${problems:+; ffprobe: $problems}"
bench_cleanup
rm -f "$cpsrc"
