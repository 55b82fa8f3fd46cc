#!/usr/bin/env bash
# Runs the scan benchmark side by side with the minimal walk (by full path
# and opening each folder from its parent's descriptor), du and, when it is
# installed, gdu on one warm tree, and prints the median seconds of each over
# ROUNDS rounds, with the ratios the scan engine is held to.
# Usage: compare.sh BUILD_BENCH_DIR TREE [ROUNDS]
#   BUILD_BENCH_DIR: the folder holding scan_bench and scan_walk
set -euo pipefail
bin=$1
tree=$2
rounds=${3:-5}
have_gdu=0
command -v gdu >/dev/null && have_gdu=1

declare -A times
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run() {  # name command...
    local name=$1; shift
    local start end
    start=$(date +%s.%N)
    "$@" > "$out" 2>&1
    end=$(date +%s.%N)
    times[$name]+="$(echo "$end - $start" | bc) "
    if [[ $name == engine* || $name == walk* ]]; then echo "$name: $(cat "$out")"; fi
}
declare -A own  # the seconds a program reports for its scan alone
declare -A cpu  # and the CPU seconds it used for it
run_own() {  # name command...: also keeps the program's own seconds
    run "$@"
    own[$1]+="$(grep -oP '(^| )seconds=\K[0-9.]+' "$out") "
    cpu[$1]+="$(grep -oP 'cpu_seconds=\K[0-9.]+' "$out") "
}
median_of() {
    tr ' ' '\n' <<< "$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
median() { median_of "${times[$1]}"; }

du -s "$tree" > /dev/null  # warm the caches
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
names=(engine_rule walk_3 engine_8 walk_8 walk_8r engine_1 walk_1 du)
for ((r = 0; r < rounds; ++r)); do
    run_own engine_rule "$bin/scan_bench" "$tree"
    run_own walk_3 "$bin/scan_walk" "$tree" --threads 3
    run_own engine_8 "$bin/scan_bench" "$tree" --workers 8
    run_own walk_8 "$bin/scan_walk" "$tree" --threads 8
    run_own walk_8r "$bin/scan_walk" "$tree" --threads 8 --relative
    run_own engine_1 "$bin/scan_bench" "$tree" --workers 1
    run_own walk_1 "$bin/scan_walk" "$tree" --threads 1
    run du du -s "$tree"
    if ((have_gdu)); then run gdu gdu -n -p -s "$tree"; fi
done
((have_gdu)) && names+=(gdu)
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median seconds over $rounds rounds: wall time of the whole process, then the scan alone as the program"
echo "reports it, wall and CPU:"
for name in "${names[@]}"; do
    printf '%-12s %-10s %-10s %s\n' "$name" "$(median "$name")" "${own[$name]:+$(median_of "${own[$name]}")}" \
        "${cpu[$name]:+$(median_of "${cpu[$name]}")}"
done
printf 'engine_8 / walk_8r = %.2f (the scans alone; at most 1.4)\n' \
    "$(echo "$(median_of "${own[engine_8]}") / $(median_of "${own[walk_8r]}")" | bc -l)"
printf 'CPU: engine_8 / walk_8r = %.2f\n' "$(echo "$(median_of "${cpu[engine_8]}") / $(median_of "${cpu[walk_8r]}")" | bc -l)"
printf 'du / engine_rule   = %.2f (whole processes; at least 2.5)\n' "$(echo "$(median du) / $(median engine_rule)" | bc -l)"
echo "memory after one more scan: $("$bin/scan_bench" "$tree" --idle | grep -o 'peak_rss.*')"
expected=$(find "$tree" -xdev ! -type d -printf '%i %b\n' | sort -u | awk '{s += $2 * 512} END {printf "%.0f", s}')
echo "expected bytes (unique inodes of non-folders): $expected"
