#!/usr/bin/env bash
# Times every operation of clipwerk-cli beside `cp` of the same output size and ffmpeg
# doing the same job on the same input; writes build/bench/report.md.
#
#   bench/ops/run.sh BUILD_DIR            all rows
#   RUNS=5 ONLY="avi wav" bench/ops/run.sh build
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
cli="$build/bin/clipwerk-cli"
runs="${RUNS:-5}"
only="${ONLY:-avi wav wmv wma flv flv264}"
work="$build/bench"
inputs="$work/inputs"
out="$work/out"
report="$work/report.md"
mkdir -p "$inputs" "$out"

[ -x "$cli" ] || { echo "bench: $cli is not built" >&2; exit 1; }
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "bench: /usr/bin/time is missing (scripts/install-deps installs it)" >&2; exit 1; }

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

# Runs a command RUNS times (warm cache: one untimed run first); prints "median min max peakKB".
measure() {
  local times=() mem=0 t m line
  "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; echo "nan nan nan 0"; return; }
  for _ in $(seq "$runs"); do
    $TIME -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
    line=$(tail -n 1 "$work/time.txt")
    t=${line% *}; m=${line#* }
    times+=("$t")
    [ "$m" -gt "$mem" ] && mem=$m
  done
  printf '%s\n' "${times[@]}" | sort -g | awk -v mem="$mem" '{ v[NR]=$1 } END { printf "%s %s %s %s\n", v[int((NR+1)/2)], v[1], v[NR], mem }'
}

row() { # label  output  ffmpeg-args...  --  clipwerk-args...
  local label=$1 target=$2; shift 2
  local ffargs=() cwargs=()
  while [ "$1" != "--" ]; do ffargs+=("$1"); shift; done; shift
  cwargs=("$@")
  read -r cw cwmin cwmax cwmem < <(measure "$cli" "${cwargs[@]}" -o "$out/$target" --force --quiet)
  local size; size=$(stat -c %s "$out/$target" 2>/dev/null || echo 0)
  local ext="${target##*.}"
  read -r an anmin anmax anmem < <(measure ffmpeg -nostdin -v error -y "${ffargs[@]}" "$out/ffmpeg_$target")
  # cp of a file of the output's size, cut from the inputs (a join is larger than one input).
  { cat "$src" "$src2" | head -c "$size" > "$out/cp_src.$ext"; } || true # cat ends on SIGPIPE
  read -r cpt cpmin cpmax cpmem < <(measure cp "$out/cp_src.$ext" "$out/cp_dst.$ext")
  awk -v l="$label" -v mb="$size" -v cw="$cw" -v cwmin="$cwmin" -v cwmax="$cwmax" -v mem="$cwmem" \
      -v cp="$cpt" -v an="$an" -v anmem="$anmem" 'BEGIN {
    rcp = (cp > 0) ? cw / cp : 0; rff = (cw > 0) ? an / cw : 0;
    printf "| %s | %.0f | %.2f (%.2f–%.2f) | %.2f | %.2f | %.2f× | %.2f× faster | %.1f | %.1f |\n",
      l, mb / 1048576, cw, cwmin, cwmax, cp, an, rcp, rff, mem / 1024, anmem / 1024 }' >> "$report"
  rm -f "$out/cp_src.$ext" "$out/cp_dst.$ext" "$out/ffmpeg_$target"
}

make_inputs

{
  echo "# Clipwerk against cp and ffmpeg -c copy"
  echo
  echo "Median of $runs warm runs (min–max); times in seconds; memory is peak RSS in MB (/usr/bin/time)."
  echo
  echo "| operation | output MB | clipwerk s | cp s | ffmpeg s | vs cp | vs ffmpeg | clipwerk MB | ffmpeg MB |"
  echo "|---|---|---|---|---|---|---|---|---|"
} > "$report"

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
    echo "| operation | output MB | clipwerk s | cp s | ffmpeg s | vs cp | vs ffmpeg | clipwerk MB | ffmpeg MB |"
    echo "|---|---|---|---|---|---|---|---|---|"
  } >> "$report"
  for n in 1 2 4; do
    src="$inputs/a.avi"; [ "$n" -gt 1 ] && src="$inputs/a_x$n.avi"; src2="$src"
    row "avi split-video ${n}×" "v_x$n.avi" -i "$src" -map 0:v -c copy -- avi split-video "$src"
  done
fi

# Joins of many small inputs: a script of its own, appending to the same report.
scaling=$(for f in $only; do case $f in avi|wav|wmv|wma|flv) printf '%s ' "$f" ;; esac; done)
[ -n "$scaling" ] && REPORT="$report" FORMATS="$scaling" "$(dirname "$0")/join-scaling.sh" "$build" >/dev/null

cat "$report"
