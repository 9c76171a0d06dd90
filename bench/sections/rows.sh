# The row helpers of the section and split benchmarks, sourced after bench/lib.sh by
# run.sh (AVI) and wmv.sh (Windows Media). They read $in, $work, $runs, $ours and $ffm.

row() { printf '%-40s %6s s (best %6s s, cpu %5s s) %9s KiB peak\n' "$@"; }

# Each contender writes a set of files; the set's first file is the row's output, and the
# command removes the rest of its set itself, so "new" writes every file anew.
contend() {
  local name=$1 first=$2 script=$3
  bench_add "$name" "$first" bash -c "$script"
}

# The row of $ours and $ffm against cp of the outputs our run wrote into cpsrc/.
# Usage: measure_row EXT OURS_FIRST FFMPEG_FIRST
measure_row() {
  local ext=$1
  bench_reset
  bench_inputs=("$in" "$work"/cpsrc/*."$ext")
  contend cp "$work/cp-1.$ext" "rm -f $work/cp-*.$ext; k=0; for f in $work/cpsrc/*.$ext; do k=\$((k + 1)); cp \$f $work/cp-\$k.$ext; done"
  contend ffmpeg "$3" "$ffm"
  contend ours "$2" "$ours"
  bench_measure "$runs" new
}

# Usage: print_row EXT
print_row() {
  local ext=$1 name s best kib cpu
  for name in cp ffmpeg ours; do
    read -r s best _ kib cpu < <(bench_summary "$name" new)
    row "$name" "$s" "$best" "$cpu" "$kib"
  done
  bench_cleanup
  rm -rf "$work/cpsrc" "$work"/ours*."$ext" "$work"/ff*."$ext" "$work"/cp-*."$ext" "$work/list.txt" "$work/ff-list.txt"
}
