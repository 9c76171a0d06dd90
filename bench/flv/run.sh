#!/usr/bin/env bash
# Times Open+SaveAs of a large FLV (FLV1 + MP3) against cp of the same bytes and ffmpeg's
# stream copy, to a new name and over an existing file (bench/lib.sh says how).
# $1: the build folder (with bin/tagloom_bench). The input is made once and cached there.
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../lib.sh"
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

runs=${RUNS:-5}
bench_work="$work"
# cp's source: the library's own output, written once.
cpsrc="$work/cp_source.flv"
rm -f "$cpsrc"
"$bench" "$in" "$cpsrc" >/dev/null
bench_reset
bench_inputs=("$in" "$cpsrc")
bench_add SaveAs "$work/out_tagloom.flv" "$bench" "$in" "$work/out_tagloom.flv"
bench_add ffmpeg "$work/out_ffmpeg.flv" ffmpeg -nostdin -v error -y -i "$in" -c copy "$work/out_ffmpeg.flv"
bench_add cp "$work/out_cp.flv" cp "$cpsrc" "$work/out_cp.flv"
bench_measure "$runs" new replace
echo "flv: median of $runs runs per case (bench/lib.sh)"
for case in new replace; do
  read -r tl tlmin tlmax tlmem _ < <(bench_summary SaveAs "$case")
  read -r ff _ _ ffmem _ < <(bench_summary ffmpeg "$case")
  read -r cp _ _ cpmem _ < <(bench_summary cp "$case")
  awk -v c="$case" -v cp="$cp" -v ff="$ff" -v tl="$tl" -v m="$tlmem" -v fm="$ffmem" 'BEGIN {
    printf "flv %-7s cp %.3f s, ffmpeg copy %.3f s (peak %.1f MB), SaveAs %.3f s (peak %.1f MB)\n", c, cp, ff, fm / 1024, tl, m / 1024
    printf "flv %-7s SaveAs / cp = %.2f (target <= 1.30), ffmpeg / SaveAs = %.2f (target >= 1.25), peak %.1f MB (target < 64)\n", c, tl / (cp > 0 ? cp : 1), ff / (tl > 0 ? tl : 1), m / 1024
  }'
done
bench_cleanup
rm -f "$cpsrc"

# Peak memory and time of a 2-hour FLV (25 frames and about 38 MP3 frames a second, one tag
# each: about 456,000 tags) opened (a cut's --plan, which writes nothing), cut, and joined
# with itself, through clipwerk-cli. The file is small (tiny pictures, 8 kbit/s sound): what
# grows with the tags is measured. LONG_HOURS=24 measures a day's file instead (once made,
# about 440 MB; it takes minutes to make).
hours=${LONG_HOURS:-2}
long="$work/long${hours}h.flv"
if [ ! -f "$long" ]; then
  echo "flv: making a $hours-hour test input (once) ..."
  ffmpeg -v error -y -f lavfi -i "testsrc=size=32x24:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -t $((hours * 3600)) -c:v flv -g 250 -q:v 31 -c:a libmp3lame -b:a 8k -ac 1 "$long"
fi
cli="$build/bin/clipwerk-cli"
tags=$(python3 - "$long" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
off, n = int.from_bytes(d[5:9], 'big') + 4, 0
while off + 11 <= len(d):
    off += 15 + int.from_bytes(d[off + 1:off + 4], 'big')
    n += 1
print(n)
PY
)
# The program's own size without any FLV: the peak of a cut of a small file.
"$TIME" -f '%M' -o "$work/base.txt" "$cli" flv extract "$(dirname "$0")/../../tests/data/flv/flv1_mp3.flv" \
  -o "$work/small_cut.flv" -f -q
# The cut: 10 minutes of each 2 hours, from an hour in (from the middle of a shorter file).
from=$((hours >= 2 ? 3600 : hours * 1800)); to=$((from + hours * 300))
stamp() { printf '%d:%02d:%02d' $(($1 / 3600)) $(($1 / 60 % 60)) $(($1 % 60)); }
# Three runs of each, from the same cache state: the median time and the largest peak.
for op in open cut join; do
  : >"$work/runs.txt"
  for run in 1 2 3; do
    rm -f "$work/long_$op.flv"
    cat "$long" >/dev/null
    sync
    t0=$EPOCHREALTIME
    case $op in
    open)
      "$TIME" -f '%M' -o "$work/mem.txt" "$cli" flv extract "$long" --from "$(stamp $from)" --to "$(stamp $to)" \
        --plan >/dev/null ;;
    cut)
      "$TIME" -f '%M' -o "$work/mem.txt" "$cli" flv extract "$long" --from "$(stamp $from)" --to "$(stamp $to)" \
        -o "$work/long_$op.flv" -q ;;
    join)
      "$TIME" -f '%M' -o "$work/mem.txt" "$cli" flv link "$long" "$long" -o "$work/long_$op.flv" -q ;;
    esac
    t1=$EPOCHREALTIME
    echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }') $(tail -1 "$work/mem.txt")" >>"$work/runs.txt"
  done
  n=$([ "$op" = join ] && echo $((2 * tags)) || echo "$tags")
  sort -n "$work/runs.txt" | awk -v op="$op" -v h="$hours" -v n="$n" -v base="$(tail -1 "$work/base.txt")" '
    { t[NR] = $1; if ($2 > kb) kb = $2 }
    END {
      printf "flv %dh-%-4s %d tags, %.3f s, peak %.1f MB, %.0f bytes a tag above the program itself (target <= 40)\n", h, op, n, t[2], kb / 1024, (kb - base) * 1024 / n
    }'
  rm -f "$work/long_$op.flv"
done
rm -f "$work/small_cut.flv" "$work/mem.txt" "$work/base.txt" "$work/runs.txt"
