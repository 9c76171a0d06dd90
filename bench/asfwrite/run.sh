#!/usr/bin/env bash
# The ASF writer beside cp: the same bytes written by the writer and copied by cp.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
bench="$build/bin/asfwrite_bench"
[ -x "$bench" ] || { echo "asfwrite: $bench is not built" >&2; exit 1; }
work="$build/bench/asfwrite"
mkdir -p "$work"
"$bench" "$work/out.wmv" "${MEGABYTES:-400}"
size=$(stat -c %s "$work/out.wmv")
# cp may hand the copy to the file system (copy_file_range, reflinks); cat through a pipe
# moves every byte through user space as the writer does.
for tool in cp cat; do
  rm -f "$work/copy.wmv"
  start=$(date +%s.%N)
  if [ "$tool" = cp ]; then cp "$work/out.wmv" "$work/copy.wmv"; else cat "$work/out.wmv" | cat > "$work/copy.wmv"; fi
  end=$(date +%s.%N)
  awk -v t="$tool" -v s="$size" -v a="$start" -v b="$end" \
    'BEGIN { printf "%s: %.0f MB in %.3f s = %.0f MB/s\n", t, s/1e6, b-a, s/1e6/(b-a) }'
done
ffprobe -v error "$work/out.wmv" && echo "ffprobe: output reads without errors"
rm -f "$work/copy.wmv" "$work/out.wmv"
