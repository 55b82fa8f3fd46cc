#!/usr/bin/env bash
# Runs live_cost_bench of two builds (this one and an earlier one) turn
# about on one tree of 1,000,000 files, ROUNDS times each, and prints every
# run's line and the medians of the quiet, trickle and busy minutes' CPU
# seconds. The tree is made in a new folder under /tmp
# (bench/scan_bench/make_tree.py) and removed at the end, unless TREE names
# one made before (it is kept): the busy case is meant for the two million
# items of `make_tree.py --files 1920000`.
# Arguments after ROUNDS go to every run (e.g. --search leaf).
# Usage: [TREE=DIR] compare.sh NEW_BENCH_DIR OLD_BENCH_DIR [ROUNDS [ARGS...]]
#   *_BENCH_DIR: the folder holding live_cost_bench
set -euo pipefail
new=$1
old=$2
rounds=${3:-2}
shift $(($# < 3 ? $# : 3))
extra=("$@")
here=$(cd "$(dirname "$0")" && pwd)
base=$(mktemp -d /tmp/live-cost.XXXXXX)
trap 'rm -rf "$base"' EXIT
tree=${TREE:-$base/tree}
[[ -n ${TREE:-} ]] || python3 "$here/../scan_bench/make_tree.py" "$tree" > /dev/null

declare -A quiet trickle busy
run() {  # name dir
    local line
    line=$("$2/live_cost_bench" "$tree" "${extra[@]}" 2> "$base/$1.err" | tail -n 1)
    echo "$1: $line"
    grep -E '^(quiet|trickle|busy)|^  ' "$base/$1.err" | sed 's/^/    /' || true
    quiet[$1]+="$(grep -oP 'quiet_cpu_s=\K[0-9.]+' <<< "$line") "
    trickle[$1]+="$(grep -oP 'trickle_cpu_s=\K[0-9.]+' <<< "$line") "
    busy[$1]+="$(grep -oP 'busy_cpu_s=\K[0-9.]+' <<< "$line") "
}
median_of() {
    tr ' ' '\n' <<< "$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; ++r)); do
    run old "$old"
    run new "$new"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median CPU seconds over $rounds rounds:"
for name in old new; do
    printf '%-4s quiet_cpu_s=%s trickle_cpu_s=%s busy_cpu_s=%s\n' "$name" "$(median_of "${quiet[$name]}")" \
        "$(median_of "${trickle[$name]}")" "$(median_of "${busy[$name]}")"
done
