#!/usr/bin/env bash
# MP4 rows: every clipwerk-cli mp4 operation beside cp of the same bytes and ffmpeg -c copy
# doing the same job, and the join of 1,000 one-second chapters, each writing a new file and
# each writing over an existing one (bench/lib.sh says how every run is measured). Appends
# its table to $REPORT (bench/run passes build/bench/report.md), or writes
# build/bench/mp4.md when run alone.
#
#   bench/mp4/run.sh BUILD_DIR          RUNS=5 (default) turns per row
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../lib.sh"

build="$(cd "${1:-build}" && pwd)"
cli="$build/bin/clipwerk-cli"
runs="${RUNS:-5}"
work="$build/bench/mp4"
inputs="$work/inputs"
out="$work/out"
report="${REPORT:-$build/bench/mp4.md}"
bench_work="$work/runs"
mkdir -p "$inputs" "$out" "$bench_work"
[ -x "$cli" ] || { echo "bench: $cli is not built" >&2; exit 1; }

ff() { ffmpeg -nostdin -v error -y "$@"; }

# --- inputs, made once and kept: a 200 MB camera-like file, and one second of a chapter --
v="testsrc2=size=1280x720:rate=30"
[ -s "$inputs/a.mp4" ] || ff -f lavfi -i "$v" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 120 \
    -c:v libx264 -preset ultrafast -b:v 14M -g 30 -c:a aac -b:a 192k -ac 2 "$inputs/a.mp4"
[ -s "$inputs/b.mp4" ] || cp "$inputs/a.mp4" "$inputs/b.mp4"
[ -s "$inputs/chapter.mp4" ] || ff -f lavfi -i "testsrc2=size=640x360:rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 1 -c:v libx264 -preset ultrafast -g 30 \
    -c:a aac -b:a 128k "$inputs/chapter.mp4"
if [ ! -e "$inputs/chapters/part0999.mp4" ]; then
  rm -rf "$inputs/chapters"; mkdir -p "$inputs/chapters"
  for i in $(seq 0 999); do ln "$inputs/chapter.mp4" "$inputs/chapters/part$(printf %04d "$i").mp4"; done
fi
: > "$out/concat_2.txt"
for f in "$inputs/a.mp4" "$inputs/b.mp4"; do echo "file '$f'" >> "$out/concat_2.txt"; done
: > "$out/concat_1000.txt"
for f in "$inputs"/chapters/part*.mp4; do echo "file '$f'" >> "$out/concat_1000.txt"; done

row() { # label ext  ffmpeg-args... -- clipwerk-args...
  local label=$1 ext=$2; shift 2
  bench_cli_row "$cli" "$out" ".$ext" "$runs" "$@" || return
  local size=$bench_output_bytes
  local case cw cp an m am
  for case in new replace; do
    read -r cw _ _ m _ < <(bench_summary clipwerk "$case")
    read -r an _ _ am _ < <(bench_summary ffmpeg "$case")
    read -r cp _ _ _ < <(bench_summary cp "$case")
    awk -v l="$label" -v c="$case" -v s="$size" -v cw="$cw" -v cp="$cp" -v an="$an" -v m="$m" -v am="$am" 'BEGIN {
      rcp = cp > 0 ? cw / cp : 0; rff = cw > 0 ? an / cw : 0
      printf "| %s | %s | %.0f | %.3f | %.3f | %.3f | %.2f× (%s) | %.2f× faster (%s) | %.1f (%s) | %.1f |\n", l, c, s / 1048576,
        cw, cp, an, rcp, (rcp <= 1.3 ? "meets 1.3×" : "MISSES 1.3×"), rff, (rff >= 1.25 ? "meets 1.25×" : "MISSES 1.25×"),
        m / 1024, (m < 65536 ? "meets 64 MB" : "MISSES 64 MB"), am / 1024 }' | tee -a "$report"
  done
  bench_cli_done
}

dur=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$inputs/a.mp4")
ffrom=$(awk -v d="$dur" 'BEGIN { printf "%.3f", d * 0.3 }'); fto=$(awk -v d="$dur" 'BEGIN { printf "%.3f", d * 0.7 }')
hms() { awk -v s="$1" 'BEGIN { h=int(s/3600); m=int((s-h*3600)/60); printf "%d:%02d:%06.3f", h, m, s-h*3600-m*60 }'; }
"$cli" mp4 split-video "$inputs/a.mp4" -o "$out/v.mp4" --force --quiet
"$cli" mp4 split-audio "$inputs/a.mp4" -o "$out/a.m4a" --force --quiet

[ -n "${REPORT:-}" ] || : > "$report"
{
  echo "## clipwerk-cli mp4"
  echo
  echo "Median of $runs runs per contender and case; seconds; memory is clipwerk's (and ffmpeg's) peak"
  echo "RSS in MB. Targets: ≤ 1.3× cp, ≥ 1.25× faster than ffmpeg, < 64 MB."
  echo
  echo "| operation | output | output MB | clipwerk s | cp s | ffmpeg s | vs cp | vs ffmpeg | clipwerk MB | ffmpeg MB |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
} | tee -a "$report"
row "mp4 split-video" mp4 -i "$inputs/a.mp4" -map 0:v -c copy -- mp4 split-video "$inputs/a.mp4"
row "mp4 split-audio" m4a -i "$inputs/a.mp4" -map 0:a -c copy -- mp4 split-audio "$inputs/a.mp4"
row "mp4 union" mp4 -i "$out/v.mp4" -i "$out/a.m4a" -map 0:v -map 1:a -c copy -- mp4 union "$out/v.mp4" "$out/a.m4a"
row "mp4 link 2" mp4 -f concat -safe 0 -i "$out/concat_2.txt" -c copy -- mp4 link "$inputs/a.mp4" "$inputs/b.mp4"
row "mp4 extract (exact)" mp4 -ss "$ffrom" -to "$fto" -i "$inputs/a.mp4" -c copy -- \
  mp4 extract "$inputs/a.mp4" --from "$(hms "$ffrom")" --to "$(hms "$fto")"
row "mp4 link 1,000 chapters" mp4 -f concat -safe 0 -i "$out/concat_1000.txt" -c copy -- \
  mp4 link "$inputs"/chapters/part*.mp4
rm -f "$out/v.mp4" "$out/a.m4a"
