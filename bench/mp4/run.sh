#!/usr/bin/env bash
# MP4 rows: every clipwerk-cli mp4 operation beside cp of a file of the output's size and
# ffmpeg -c copy doing the same job, and the join of 1,000 one-second chapters. Each turn
# runs the three contenders in a rotated order; every contender writes a new file name,
# after the same sync, so none meets a warm output or another's dirty pages. Writes
# build/bench/mp4-report.md.
#
#   bench/mp4/run.sh BUILD_DIR          RUNS=5 (default) turns per row
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
cli="$build/bin/clipwerk-cli"
runs="${RUNS:-5}"
work="$build/bench/mp4"
inputs="$work/inputs"
out="$work/out"
report="$build/bench/mp4-report.md"
mkdir -p "$inputs" "$out"
[ -x "$cli" ] || { echo "bench: $cli is not built" >&2; exit 1; }
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "bench: /usr/bin/time is missing (scripts/install-deps installs it)" >&2; exit 1; }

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

# One timed run after a sync: "seconds peakKB". OUT in the arguments becomes a new name.
timed() {
  local name=$1; shift
  local args=() a
  for a in "$@"; do args+=("${a//OUT/$name}"); done
  rm -f "$name"
  sync
  local t0=$EPOCHREALTIME
  $TIME -f "%M" -o "$work/time.txt" "${args[@]}" >/dev/null 2>&1 || { echo "FAILED: ${args[*]}" >&2; echo "nan 0"; return; }
  awk -v a="$t0" -v b="$EPOCHREALTIME" -v m="$(tail -n 1 "$work/time.txt")" 'BEGIN { printf "%.6f %d\n", b - a, m }'
  rm -f "$name"
}

median() { sort -g | awk '{ v[NR]=$1 } END { print v[int((NR+1)/2)] }'; }

row() { # label ext  ffmpeg-args... -- clipwerk-args...
  local label=$1 ext=$2; shift 2
  local ffargs=() cwargs=()
  while [ "$1" != "--" ]; do ffargs+=("$1"); shift; done; shift
  cwargs=("$@")
  # The output's size, for cp: one untimed run, which also warms the inputs' pages.
  "$cli" "${cwargs[@]}" -o "$out/size.$ext" --force --quiet
  local size; size=$(stat -c %s "$out/size.$ext")
  rm -f "$out/size.$ext"
  { cat "$inputs/a.mp4" "$inputs/b.mp4" | head -c "$size" > "$out/cp_src.$ext"; } || true
  local cw=() cp=() an=() cwmem=0 anmem=0 turn order c t m
  for turn in $(seq 0 $((runs - 1))); do
    case $((turn % 3)) in 0) order="cw cp ff" ;; 1) order="cp ff cw" ;; 2) order="ff cw cp" ;; esac
    for c in $order; do
      case $c in
        cw) read -r t m < <(timed "$out/cw_$turn.$ext" "$cli" "${cwargs[@]}" -o OUT --quiet)
            cw+=("$t"); [ "$m" -gt "$cwmem" ] && cwmem=$m ;;
        cp) read -r t m < <(timed "$out/cp_$turn.$ext" cp "$out/cp_src.$ext" OUT); cp+=("$t") ;;
        ff) read -r t m < <(timed "$out/ff_$turn.$ext" ffmpeg -nostdin -v error -y "${ffargs[@]}" OUT)
            an+=("$t"); [ "$m" -gt "$anmem" ] && anmem=$m ;;
      esac
    done
  done
  rm -f "$out/cp_src.$ext"
  local mcw mcp man
  mcw=$(printf '%s\n' "${cw[@]}" | median); mcp=$(printf '%s\n' "${cp[@]}" | median)
  man=$(printf '%s\n' "${an[@]}" | median)
  awk -v l="$label" -v s="$size" -v cw="$mcw" -v cp="$mcp" -v an="$man" -v m="$cwmem" -v am="$anmem" 'BEGIN {
    rcp = cp > 0 ? cw / cp : 0; rff = cw > 0 ? an / cw : 0
    printf "| %s | %.0f | %.3f | %.3f | %.3f | %.2f× (%s) | %.2f× faster (%s) | %.1f (%s) | %.1f |\n", l, s / 1048576,
      cw, cp, an, rcp, (rcp <= 1.3 ? "meets 1.3×" : "MISSES 1.3×"), rff, (rff >= 1.25 ? "meets 1.25×" : "MISSES 1.25×"),
      m / 1024, (m < 65536 ? "meets 64 MB" : "MISSES 64 MB"), am / 1024 }' | tee -a "$report"
}

dur=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$inputs/a.mp4")
ffrom=$(awk -v d="$dur" 'BEGIN { printf "%.3f", d * 0.3 }'); fto=$(awk -v d="$dur" 'BEGIN { printf "%.3f", d * 0.7 }')
hms() { awk -v s="$1" 'BEGIN { h=int(s/3600); m=int((s-h*3600)/60); printf "%d:%02d:%06.3f", h, m, s-h*3600-m*60 }'; }
"$cli" mp4 split-video "$inputs/a.mp4" -o "$out/v.mp4" --force --quiet
"$cli" mp4 split-audio "$inputs/a.mp4" -o "$out/a.m4a" --force --quiet

{
  echo "# clipwerk-cli mp4 against cp and ffmpeg -c copy"
  echo
  echo "Median of $runs turns, contenders in rotated order, each after a sync writing a new name;"
  echo "seconds; memory is clipwerk's (and ffmpeg's) peak RSS in MB. Targets: ≤ 1.3× cp, ≥ 1.25× faster"
  echo "than ffmpeg, < 64 MB."
  echo
  echo "| operation | output MB | clipwerk s | cp s | ffmpeg s | vs cp | vs ffmpeg | clipwerk MB | ffmpeg MB |"
  echo "|---|---|---|---|---|---|---|---|---|"
} | tee "$report"
row "mp4 split-video" mp4 -i "$inputs/a.mp4" -map 0:v -c copy -- mp4 split-video "$inputs/a.mp4"
row "mp4 split-audio" m4a -i "$inputs/a.mp4" -map 0:a -c copy -- mp4 split-audio "$inputs/a.mp4"
row "mp4 union" mp4 -i "$out/v.mp4" -i "$out/a.m4a" -map 0:v -map 1:a -c copy -- mp4 union "$out/v.mp4" "$out/a.m4a"
row "mp4 link 2" mp4 -f concat -safe 0 -i "$out/concat_2.txt" -c copy -- mp4 link "$inputs/a.mp4" "$inputs/b.mp4"
row "mp4 extract (exact)" mp4 -ss "$ffrom" -to "$fto" -i "$inputs/a.mp4" -c copy -- \
  mp4 extract "$inputs/a.mp4" --from "$(hms "$ffrom")" --to "$(hms "$fto")"
row "mp4 link 1,000 chapters" mp4 -f concat -safe 0 -i "$out/concat_1000.txt" -c copy -- \
  mp4 link "$inputs"/chapters/part*.mp4
rm -f "$out/v.mp4" "$out/a.m4a"
