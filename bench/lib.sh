# The one way every row of the benchmarks is measured; sourced by bench/*/run.sh.
#
# A row has contenders (ours, cp, ffmpeg, ...) that each write one output. Every timed run
#   - starts with the same cache state: every input of the row (cp's source among them) is
#     read through once, then `sync` writes back whatever earlier runs left dirty, so no run
#     pays for another's writeback;
#   - writes to a name that does not exist ("new"; the output is removed before the sync),
#     or over the file the contender itself wrote just before ("replace");
#   - is timed by the shell's microsecond clock around /usr/bin/time, which gives the peak
#     resident memory (the same small overhead for every contender).
# The contenders take turns, one run each, in an order that rotates by one every round, so
# that a busy moment of the machine spreads over all of them. One untimed round first.
# cp copies a file holding exactly our output's bytes, written once before the runs and
# read into the cache like every other input.

TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "bench: /usr/bin/time is missing (scripts/install-deps installs it)" >&2; exit 1; }

# The bench's files of this row: inputs to warm (bench_inputs), contenders (bench_add).
bench_inputs=()
bench_names=()
declare -A bench_cmd bench_out

bench_reset() {
  bench_inputs=()
  bench_names=()
  bench_cmd=()
  bench_out=()
}

# bench_add NAME OUTPUT CMD...   (the command writes OUTPUT)
bench_add() {
  local name=$1 output=$2; shift 2
  bench_names+=("$name")
  bench_out[$name]=$output
  bench_cmd[$name]=$(printf '%q ' "$@")
}

bench_prepare() {
  [ ${#bench_inputs[@]} -eq 0 ] || cat "${bench_inputs[@]}" >/dev/null
  sync
}

# One timed run of a contender; appends "seconds peak_kib cpu_seconds" (user + system) to
# $bench_work/NAME.CASE.runs.
bench_run_once() {
  local name=$1 case=$2 t0 t1 kib
  [ "$case" = new ] && rm -f "${bench_out[$name]}"
  bench_prepare
  t0=$EPOCHREALTIME
  if ! eval "$TIME -f '%M %U %S' -o \"\$bench_work/time.txt\" ${bench_cmd[$name]}" >/dev/null 2>"$bench_work/stderr.txt"; then
    echo "bench: $name failed: ${bench_cmd[$name]}" >&2
    cat "$bench_work/stderr.txt" >&2
    echo "nan 0 nan" >>"$bench_work/$name.$case.runs"
    return
  fi
  t1=$EPOCHREALTIME
  tail -n 1 "$bench_work/time.txt" |
    awk -v a="$t0" -v b="$t1" '{ printf "%.6f %s %.2f\n", b - a, $1, $2 + $3 }' >>"$bench_work/$name.$case.runs"
}

# bench_measure RUNS CASES...: the untimed round, then RUNS rounds in which each contender,
# in turn, does each case ("new", "replace").
bench_measure() {
  local runs=$1 n=${#bench_names[@]} round i name case; shift
  local cases=("$@")
  rm -f "$bench_work"/*.runs
  for name in "${bench_names[@]}"; do
    rm -f "${bench_out[$name]}"
    eval "${bench_cmd[$name]}" >/dev/null 2>&1 || true
  done
  for round in $(seq 0 $((runs - 1))); do
    for i in $(seq 0 $((n - 1))); do
      name=${bench_names[$(((round + i) % n))]}
      for case in "${cases[@]}"; do
        bench_run_once "$name" "$case"
      done
    done
  done
}

# "median min max peak_kib least_cpu" of a contender's runs of one case.
bench_summary() {
  sort -g "$bench_work/$1.$2.runs" |
    awk '{ t[NR] = $1; if ($2 > p) p = $2; if (NR == 1 || $3 < c) c = $3 }
         END { print t[int((NR + 1) / 2)], t[1], t[NR], p + 0, c + 0 }'
}

bench_cleanup() {
  local name
  for name in "${bench_names[@]}"; do rm -f "${bench_out[$name]}"; done
  rm -f "$bench_work"/*.runs "$bench_work/time.txt" "$bench_work/stderr.txt"
}

# The three contenders of a clipwerk-cli row, measured new and replace over RUNS rounds:
# clipwerk-cli, ffmpeg and cp of a file holding our output's bytes. Outputs are
# DIR/clipwerkSUFFIX, DIR/ffmpegSUFFIX and DIR/cpSUFFIX; cp's source DIR/cp_source.EXT is kept
# until bench_cli_done. Sets bench_cpsrc and bench_output_bytes; returns 1 when our run fails.
# bench_cli_row CLI DIR SUFFIX RUNS FFMPEG-ARGS... -- CLIPWERK-ARGS...
bench_cli_row() {
  local cli=$1 dir=$2 suffix=$3 runs=$4; shift 4
  local ffargs=() cwargs=() a
  while [ "$1" != "--" ]; do ffargs+=("$1"); shift; done; shift
  cwargs=("$@")
  bench_cpsrc="$dir/cp_source.${suffix##*.}"
  bench_reset
  for a in "${cwargs[@]}" "${ffargs[@]}"; do [ -f "$a" ] && bench_inputs+=("$a"); done
  rm -f "$bench_cpsrc"
  "$cli" "${cwargs[@]}" -o "$bench_cpsrc" --quiet || { echo "bench: clipwerk-cli ${cwargs[*]} failed" >&2; return 1; }
  bench_inputs+=("$bench_cpsrc")
  bench_output_bytes=$(stat -c %s "$bench_cpsrc")
  bench_add clipwerk "$dir/clipwerk$suffix" "$cli" "${cwargs[@]}" -o "$dir/clipwerk$suffix" --force --quiet
  bench_add ffmpeg "$dir/ffmpeg$suffix" ffmpeg -nostdin -v error -y "${ffargs[@]}" "$dir/ffmpeg$suffix"
  bench_add cp "$dir/cp$suffix" cp "$bench_cpsrc" "$dir/cp$suffix"
  bench_measure "$runs" new replace
}

bench_cli_done() {
  bench_cleanup
  rm -f "$bench_cpsrc"
}
