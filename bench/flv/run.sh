#!/usr/bin/env bash
# Times Open+SaveAs of a large FLV (FLV1 + MP3) against cp and ffmpeg's stream copy.
# $1: the build folder (with bin/tagloom_bench). The input is made once and cached there.
set -euo pipefail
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

# Best of three wall times of a command (its output file is removed before every run).
best_time() {
  local out="$1"; shift
  local best=""
  for _ in 1 2 3; do
    rm -f "$out"
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

# Peak resident memory in MB of one run, from /usr/bin/time -v.
peak_mb() {
  local out="$1"; shift
  rm -f "$out"
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}

cat "$in" > /dev/null # warm the page cache for every contender alike

t_cp=$(best_time "$work/out_cp.flv" cp "$in" "$work/out_cp.flv")
t_ff=$(best_time "$work/out_ffmpeg.flv" ffmpeg -v error -y -i "$in" -c copy "$work/out_ffmpeg.flv")
t_tl=$(best_time "$work/out_tagloom.flv" "$bench" "$in" "$work/out_tagloom.flv")
m_cp=$(peak_mb "$work/out_cp.flv" cp "$in" "$work/out_cp.flv")
m_ff=$(peak_mb "$work/out_ffmpeg.flv" ffmpeg -v error -y -i "$in" -c copy "$work/out_ffmpeg.flv")
m_tl=$(peak_mb "$work/out_tagloom.flv" "$bench" "$in" "$work/out_tagloom.flv")

echo "flv: cp          ${t_cp} ms  peak ${m_cp} MB"
echo "flv: ffmpeg copy ${t_ff} ms  peak ${m_ff} MB"
echo "flv: SaveAs      ${t_tl} ms  peak ${m_tl} MB"
awk -v cp="$t_cp" -v ff="$t_ff" -v tl="$t_tl" -v m="$m_tl" 'BEGIN {
  printf "flv: SaveAs / cp = %.2f (target <= 1.30)\n", tl / (cp > 0 ? cp : 1)
  printf "flv: ffmpeg / SaveAs = %.2f (target >= 1.50)\n", ff / (tl > 0 ? tl : 1)
  printf "flv: SaveAs peak memory %.1f MB (target < 64)\n", m
}'
rm -f "$work/out_cp.flv" "$work/out_ffmpeg.flv" "$work/out_tagloom.flv"
