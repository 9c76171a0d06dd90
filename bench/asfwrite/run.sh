#!/usr/bin/env bash
# The ASF writer beside cp: the writer makes its samples itself and writes them; cp copies a
# file of the same bytes, and cat through a pipe moves every byte through user space as the
# writer does (cp may hand the copy to the file system: copy_file_range). Every contender to
# a new name and over an existing file (bench/lib.sh says how every run is measured).
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../lib.sh"
build="$(cd "${1:-build}" && pwd)"
bench="$build/bin/asfwrite_bench"
[ -x "$bench" ] || { echo "asfwrite: $bench is not built" >&2; exit 1; }
work="$build/bench/asfwrite"
bench_work="$work"
mkdir -p "$work"
mb=${MEGABYTES:-400}
runs=${RUNS:-5}
cpsrc="$work/cp_source.wmv"
rm -f "$cpsrc"
"$bench" "$cpsrc" "$mb" >/dev/null
ffprobe -v error "$cpsrc" && echo "ffprobe: the writer's output reads without errors"
bench_reset
bench_inputs=("$cpsrc")
bench_add writer "$work/out.wmv" "$bench" "$work/out.wmv" "$mb"
bench_add cp "$work/copy.wmv" cp "$cpsrc" "$work/copy.wmv"
bench_add cat "$work/cat.wmv" sh -c 'cat "$1" | cat > "$2"' sh "$cpsrc" "$work/cat.wmv"
bench_measure "$runs" new replace
size=$(stat -c %s "$cpsrc")
for case in new replace; do
  for name in writer cp cat; do
    read -r t _ _ kib _ < <(bench_summary "$name" "$case")
    awk -v n="$name" -v c="$case" -v s="$size" -v t="$t" -v k="$kib" \
      'BEGIN { printf "%-7s %-6s %.0f MB in %.3f s = %.0f MB/s, peak %.1f MB\n", c, n, s / 1e6, t, s / 1e6 / t, k / 1024 }'
  done
done
bench_cleanup
rm -f "$cpsrc"
