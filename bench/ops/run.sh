#!/usr/bin/env bash
# Times every operation of clipwerk-cli beside `cp` of the same bytes and ffmpeg doing the
# same job on the same input, each writing a new file and each writing over an existing one
# (bench/lib.sh says how every run is measured). Appends its tables to $REPORT (bench/run
# passes build/bench/report.md), or writes build/bench/ops.md when run alone.
#
#   bench/ops/run.sh BUILD_DIR            all rows
#   RUNS=5 ONLY="avi wav" bench/ops/run.sh build
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../lib.sh"

build="$(cd "${1:-build}" && pwd)"
cli="$build/bin/clipwerk-cli"
runs="${RUNS:-5}"
only="${ONLY:-avi wav wmv wma flv flv264}"
work="$build/bench"
inputs="$work/inputs"
out="$work/out"
report="${REPORT:-$work/ops.md}"
bench_work="$work/ops"
mkdir -p "$inputs" "$out" "$bench_work"

[ -x "$cli" ] || { echo "bench: $cli is not built" >&2; exit 1; }

ff() { ffmpeg -nostdin -v error -y "$@"; }

# --- inputs (at least 200 MB each, made once and kept) --------------------------------------
make_inputs() {
  local v="testsrc2=size=1280x720:rate=30"
  [ -s "$inputs/a.avi" ] || ff -f lavfi -i "$v" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 120 \
      -c:v mpeg4 -q:v 1 -g 30 -c:a libmp3lame -b:a 192k -ac 2 "$inputs/a.avi"
  [ -s "$inputs/b.avi" ] || cp "$inputs/a.avi" "$inputs/b.avi"
  [ -s "$inputs/a.wav" ] || ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 1100 -ac 2 -c:a pcm_s16le "$inputs/a.wav"
  [ -s "$inputs/b.wav" ] || cp "$inputs/a.wav" "$inputs/b.wav"
  [ -s "$inputs/a.wmv" ] || ff -f lavfi -i "$v" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 90 \
      -c:v wmv2 -q:v 1 -g 30 -c:a wmav2 -b:a 128k -ac 2 "$inputs/a.wmv"
  [ -s "$inputs/b.wmv" ] || cp "$inputs/a.wmv" "$inputs/b.wmv"
  [ -s "$inputs/a.wma" ] || ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 5400 -ac 2 -c:a wmav2 -b:a 320k "$inputs/a.wma"
  [ -s "$inputs/b.wma" ] || cp "$inputs/a.wma" "$inputs/b.wma"
  [ -s "$inputs/a.flv" ] || ff -f lavfi -i "$v" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 120 \
      -c:v flv -q:v 1 -g 30 -c:a libmp3lame -b:a 192k -ac 2 "$inputs/a.flv"
  [ -s "$inputs/b.flv" ] || cp "$inputs/a.flv" "$inputs/b.flv"
  # H.264 + AAC, as most FLV files are.
  [ -s "$inputs/a_h264.flv" ] || ff -f lavfi -i "$v" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 120 \
      -c:v libx264 -preset ultrafast -b:v 14M -g 30 -c:a aac -b:a 192k -ac 2 "$inputs/a_h264.flv"
  [ -s "$inputs/b_h264.flv" ] || cp "$inputs/a_h264.flv" "$inputs/b_h264.flv"
  # Scaling inputs: the AVI twice and four times as long, joined without re-encoding.
  for n in 2 4; do
    if [ ! -s "$inputs/a_x$n.avi" ]; then
      : > "$inputs/list_x$n.txt"
      for _ in $(seq "$n"); do echo "file '$inputs/a.avi'" >> "$inputs/list_x$n.txt"; done
      ff -f concat -safe 0 -i "$inputs/list_x$n.txt" -c copy "$inputs/a_x$n.avi"
    fi
  done
}

duration_of() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"; }
hms() { awk -v s="$1" 'BEGIN { h=int(s/3600); m=int((s-h*3600)/60); printf "%d:%02d:%06.3f", h, m, s-h*3600-m*60 }'; }

# One operation, two rows: every contender writing a new file, then every contender writing
# over an existing one.
row() { # label  output  ffmpeg-args...  --  clipwerk-args...
  local label=$1 target=$2; shift 2
  bench_cli_row "$cli" "$out" "_$target" "$runs" "$@" || return
  local size=$bench_output_bytes
  local case
  for case in new replace; do
    read -r cw cwmin cwmax cwmem _ < <(bench_summary clipwerk "$case")
    read -r an _ _ anmem _ < <(bench_summary ffmpeg "$case")
    read -r cpt _ _ _ < <(bench_summary cp "$case")
    awk -v l="$label" -v c="$case" -v mb="$size" -v cw="$cw" -v cwmin="$cwmin" -v cwmax="$cwmax" -v mem="$cwmem" \
        -v cp="$cpt" -v an="$an" -v anmem="$anmem" 'BEGIN {
      rcp = (cp > 0) ? cw / cp : 0; rff = (cw > 0) ? an / cw : 0;
      printf "| %s | %s | %.0f | %.2f (%.2f–%.2f) | %.2f | %.2f | %.2f× | %.2f× faster | %.1f | %.1f |\n",
        l, c, mb / 1048576, cw, cwmin, cwmax, cp, an, rcp, rff, mem / 1024, anmem / 1024 }' >> "$report"
  done
  # The union row reads the video and sound that the split rows wrote.
  cp "$out/clipwerk_$target" "$out/$target"
  bench_cli_done
}

table_head() {
  echo "| operation | output | output MB | clipwerk s | cp s | ffmpeg s | vs cp | vs ffmpeg | clipwerk MB | ffmpeg MB |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
}

make_inputs

[ -n "${REPORT:-}" ] || : > "$report"
{
  echo "## Operations of clipwerk-cli"
  echo
  echo "Median of $runs runs per contender and case (clipwerk's min–max); times in seconds; memory is"
  echo "peak RSS in MB. \"new\": the output name does not exist; \"replace\": each contender writes"
  echo "over the file it wrote before. vs cp = clipwerk ÷ cp (target ≤ 1.3×); vs ffmpeg = ffmpeg ÷"
  echo "clipwerk (target ≥ 1.25× faster); memory target < 64 MB."
  echo
} >> "$report"

# What every run pays before its first byte: starting the program (no output written).
bench_reset
bench_add clipwerk "$out/none" "$cli" --help
bench_add ffmpeg "$out/none" ffmpeg -nostdin -version
bench_add cp "$out/none" cp --version
bench_measure "$runs" start
{
  printf 'Start-up alone (--help, -version, --version; median s, peak MB):'
  for name in clipwerk ffmpeg cp; do
    read -r t _ _ kib _ < <(bench_summary "$name" start)
    awk -v n="$name" -v t="$t" -v k="$kib" 'BEGIN { printf " %s %.3f s, %.1f MB;", n, t, k / 1024 }'
  done
  echo
  echo
  table_head
} >> "$report"
bench_cleanup

for fmt in $only; do
  src="$inputs/a.$fmt"; src2="$inputs/b.$fmt"
  if [ "$fmt" = flv264 ]; then src="$inputs/a_h264.flv"; src2="$inputs/b_h264.flv"; fi
  dur=$(duration_of "$src")
  from=$(hms "$(awk -v d="$dur" 'BEGIN{print d*0.3}')"); to=$(hms "$(awk -v d="$dur" 'BEGIN{print d*0.7}')")
  ffrom=$(awk -v d="$dur" 'BEGIN{print d*0.3}'); fto=$(awk -v d="$dur" 'BEGIN{print d*0.7}')
  printf "file '%s'\nfile '%s'\n" "$src" "$src2" > "$out/concat_$fmt.txt"
  case $fmt in
    avi)
      row "avi split-video" v.avi -i "$src" -map 0:v -c copy -- avi split-video "$src"
      row "avi split-audio" a.wav -i "$src" -map 0:a -c copy -- avi split-audio "$src"
      cp "$out/a.wav" "$out/sound.wav"
      row "avi union" u.avi -i "$out/v.avi" -i "$out/sound.wav" -map 0:v -map 1:a -c copy -- avi union "$out/v.avi" "$out/sound.wav"
      row "avi link" l.avi -f concat -safe 0 -i "$out/concat_avi.txt" -c copy -- avi link "$src" "$src2"
      row "avi extract" e.avi -ss "$ffrom" -to "$fto" -i "$src" -c copy -- avi extract "$src" --from "$from" --to "$to"
      ;;
    wav)
      row "wav link" l.wav -f concat -safe 0 -i "$out/concat_wav.txt" -c copy -- wav link "$src" "$src2"
      row "wav extract" e.wav -ss "$ffrom" -to "$fto" -i "$src" -c copy -- wav extract "$src" --from "$from" --to "$to"
      ;;
    wmv)
      row "wmv split-video" v.wmv -i "$src" -map 0:v -c copy -- wmv split-video "$src"
      row "wmv split-audio" a.wma -i "$src" -map 0:a -c copy -- wmv split-audio "$src"
      row "wmv union" u.wmv -i "$out/v.wmv" -i "$out/a.wma" -map 0:v -map 1:a -c copy -- wmv union "$out/v.wmv" "$out/a.wma"
      row "wmv link" l.wmv -f concat -safe 0 -i "$out/concat_wmv.txt" -c copy -- wmv link "$src" "$src2"
      row "wmv extract" e.wmv -ss "$ffrom" -to "$fto" -i "$src" -c copy -- wmv extract "$src" --from "$from" --to "$to"
      ;;
    wma)
      row "wma link" l.wma -f concat -safe 0 -i "$out/concat_wma.txt" -c copy -- wma link "$src" "$src2"
      row "wma extract" e.wma -ss "$ffrom" -to "$fto" -i "$src" -c copy -- wma extract "$src" --from "$from" --to "$to"
      ;;
    flv)
      row "flv split-video" v.avi -i "$src" -map 0:v -c copy -- flv split-video "$src"
      row "flv split-audio" a.mp3 -i "$src" -map 0:a -c copy -- flv split-audio "$src"
      row "flv link" l.flv -f concat -safe 0 -i "$out/concat_flv.txt" -c copy -- flv link "$src" "$src2"
      row "flv extract" e.flv -ss "$ffrom" -to "$fto" -i "$src" -c copy -- flv extract "$src" --from "$from" --to "$to"
      ;;
    flv264)
      # ffmpeg, too, has to rewrite the frames with start codes for AVI.
      row "flv h264+aac split-video" v.avi -i "$src" -map 0:v -c copy -bsf:v h264_mp4toannexb -- flv split-video "$src"
      row "flv h264+aac split-audio" a.aac -i "$src" -map 0:a -c copy -- flv split-audio "$src"
      row "flv h264+aac link" l.flv -f concat -safe 0 -i "$out/concat_flv264.txt" -c copy -- flv link "$src" "$src2"
      row "flv h264+aac extract" e.flv -ss "$ffrom" -to "$fto" -i "$src" -c copy -- flv extract "$src" --from "$from" --to "$to"
      ;;
  esac
done

if [[ " $only " == *" avi "* ]]; then
  {
    echo
    echo "Scaling: avi split-video on 1×, 2× and 4× the input."
    echo
    table_head
  } >> "$report"
  for n in 1 2 4; do
    src="$inputs/a.avi"; [ "$n" -gt 1 ] && src="$inputs/a_x$n.avi"
    row "avi split-video ${n}×" "v_x$n.avi" -i "$src" -map 0:v -c copy -- avi split-video "$src"
  done
fi

# Joins of many small inputs: a script of its own, appending to the same report.
scaling=$(for f in $only; do case $f in avi|wav|wmv|wma|flv) printf '%s ' "$f" ;; esac; done)
[ -n "$scaling" ] && REPORT="$report" FORMATS="$scaling" "$here/join-scaling.sh" "$build" >/dev/null

[ -n "${REPORT:-}" ] || cat "$report"
