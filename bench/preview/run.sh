#!/usr/bin/env bash
# The preview's pictures on 1080p H.264 AVIs from ffmpeg: the key frame a cut starts with at
# random positions of a file with 10 s between key frames, the exact frame at random
# positions of one with 2 s between them, and the time from opening to every key-frame mark
# of a file past 4 GB (OpenDML). Targets: p95 at most 100 ms for both pictures, marks within
# 1 s, at most 150 MB. The inputs are made once and kept.
# Usage: bench/preview/run.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
bench="$build/bin/preview_bench"
work="$build/bench/preview"
mkdir -p "$work"
[ -x "$bench" ] || { echo "build preview_bench first ($bench is missing)"; exit 1; }

make_input() { # name gop-seconds
  local out="$work/$1"
  if [ ! -s "$out" ]; then
    echo "generating $out (once; cached)"
    ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 120 -c:v libx264 -preset ultrafast \
      -g $(( $2 * 25 )) -keyint_min $(( $2 * 25 )) -sc_threshold 0 -b:v 8M -f avi "$out.part"
    mv "$out.part" "$out"
  fi
}
make_input gop10.avi 10
make_input gop2.avi 2
big="$work/big.avi"
if [ ! -s "$big" ]; then
  echo "generating $big (over 4 GB, once; cached)"
  loops=$(( 4400000000 / $(stat -c %s "$work/gop2.avi") ))
  ffmpeg -v error -y -stream_loop "$loops" -i "$work/gop2.avi" -c copy -f avi "$big.part"
  mv "$big.part" "$big"
fi

echo "10 s key-frame interval, key frame: $("$bench" "$work/gop10.avi" key 40)"
echo "2 s key-frame interval, exact frame: $("$bench" "$work/gop2.avi" exact 40)"
echo "$(( $(stat -c %s "$big") / 1000000 )) MB file, key frame: $("$bench" "$big" key 10)"
