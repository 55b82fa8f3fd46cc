#!/usr/bin/env bash
# Runs the scan benchmark side by side with the minimal walk, gdu and du on
# one warm tree and prints the median seconds of each over ROUNDS rounds.
# Usage: compare.sh BUILD_BENCH_DIR TREE [ROUNDS]
#   BUILD_BENCH_DIR: the folder holding scan_bench and scan_walk
set -euo pipefail
bin=$1
tree=$2
rounds=${3:-5}
command -v gdu >/dev/null || { echo "gdu is not installed" >&2; exit 1; }

declare -A times
run() {  # name command...
    local name=$1; shift
    local start end
    start=$(date +%s.%N)
    "$@" > /tmp/compare-$$.out 2>&1
    end=$(date +%s.%N)
    times[$name]+="$(echo "$end - $start" | bc) "
    if [[ $name == engine* || $name == walk* ]]; then echo "$name: $(cat /tmp/compare-$$.out)"; fi
}

du -s "$tree" > /dev/null  # warm the caches
for ((r = 0; r < rounds; ++r)); do
    run engine_rule "$bin/scan_bench" "$tree"
    run walk_3 "$bin/scan_walk" "$tree" --threads 3
    run engine_8 "$bin/scan_bench" "$tree" --workers 8
    run walk_8 "$bin/scan_walk" "$tree" --threads 8
    run engine_1 "$bin/scan_bench" "$tree" --workers 1
    run walk_1 "$bin/scan_walk" "$tree" --threads 1
    run gdu gdu -n -p -s "$tree"
    run du du -s "$tree"
done
rm -f /tmp/compare-$$.out
echo "median seconds over $rounds rounds (wall time of the whole process):"
for name in engine_rule walk_3 engine_8 walk_8 engine_1 walk_1 gdu du; do
    median=$(tr ' ' '\n' <<< "${times[$name]}" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf '%-12s %s\n' "$name" "$median"
done
expected=$(find "$tree" -xdev ! -type d -printf '%i %b\n' | sort -u | awk '{s += $2 * 512} END {printf "%.0f", s}')
echo "expected bytes (unique inodes of non-folders): $expected"
