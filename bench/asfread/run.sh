#!/usr/bin/env bash
# The ASF reader beside cat: the same file read by the reader and through a pipe by cat.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
bench="$build/bin/asfread_bench"
[ -x "$bench" ] || { echo "asfread: $bench is not built" >&2; exit 1; }
work="$build/bench/asfread"
mkdir -p "$work"
"$bench" "$work/var.wmv" "${MEGABYTES:-400}" variable
rm -f "$work/var.wmv"
"$bench" "$work/in.wmv" "${MEGABYTES:-400}"
size=$(stat -c %s "$work/in.wmv")
start=$(date +%s.%N)
cat "$work/in.wmv" | cat > /dev/null
end=$(date +%s.%N)
awk -v s="$size" -v a="$start" -v b="$end" 'BEGIN { printf "cat: %.0f MB in %.3f s = %.0f MB/s\n", s/1e6, b-a, s/1e6/(b-a) }'
rm -f "$work/in.wmv"
