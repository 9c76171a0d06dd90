#!/usr/bin/env bash
# FLV join scaling: 2, 100 and 1,000 one-second inputs joined by `clipwerk-cli flv link`:
# wall time, time per output byte against cp of the output, and peak memory.
# $1: the build folder (with bin/clipwerk-cli). The segment is made once and cached there.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
cli="$build/bin/clipwerk-cli"
work="$build/bench/flvjoin"
mkdir -p "$work"
seg="$work/segment.flv"

if [ ! -x "$cli" ]; then
  echo "flvjoin: $cli is not built" >&2
  exit 1
fi
if [ ! -f "$seg" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -t 1 -c:v flv -q:v 3 -g 25 -c:a libmp3lame -b:a 128k "$seg"
fi
# Hard links: a folder of camera segments without a thousand copies on the disk.
for i in $(seq 0 999); do
  [ -f "$work/in$i.flv" ] || ln "$seg" "$work/in$i.flv"
done

best_ms() {
  local out="$1"; shift
  local best=""
  for _ in 1 2 3; do
    rm -f "$out"
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    local ms
    ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')
    if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
  done
  echo "$best"
}

peak_mb() {
  local out="$1"; shift
  rm -f "$out"
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}

cat "$seg" >/dev/null
declare -A per_byte
for n in 2 100 1000; do
  inputs=()
  for i in $(seq 0 $((n - 1))); do inputs+=("$work/in$i.flv"); done
  out="$work/joined_$n.flv"
  t=$(best_ms "$out" "$cli" flv link "${inputs[@]}" -o "$out")
  rm -f "$out"
  "$cli" flv link "${inputs[@]}" -o "$out" >/dev/null 2>&1
  bytes=$(stat -c %s "$out")
  t_cp=$(best_ms "$work/cp.flv" cp "$out" "$work/cp.flv")
  m=$(peak_mb "$out" "$cli" flv link "${inputs[@]}" -o "$out")
  per_byte[$n]=$(awk -v t="$t" -v b="$bytes" 'BEGIN { printf "%.3f", t * 1e6 / b }')
  awk -v n="$n" -v t="$t" -v b="$bytes" -v c="$t_cp" -v m="$m" -v pb="${per_byte[$n]}" 'BEGIN {
    printf "flvjoin: %4d inputs  %8.1f ms  %7.1f MB out  %6.2f ns/byte  cp %6.1f ms (x%.1f)  peak %5.1f MB\n",
      n, t, b / 1048576, pb, c, t / (c > 0 ? c : 0.1), m
  }'
  if [ "$n" = 1000 ]; then m1000=$m; fi
  rm -f "$out" "$work/cp.flv"
done
awk -v a="${per_byte[2]}" -v b="${per_byte[1000]}" -v m="$m1000" 'BEGIN {
  printf "flvjoin: time per byte at 1000 / at 2 = %.2f (target <= 1.50)\n", b / a
  printf "flvjoin: peak memory at 1000 inputs %.1f MB (target <= 64)\n", m
}'
