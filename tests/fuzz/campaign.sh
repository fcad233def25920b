#!/usr/bin/env bash
# An offline fuzz campaign for one target of the fuzz build (scripts/build fuzz): WORKERS
# libFuzzer processes share a working copy of the target's corpus for SECONDS, then the
# inputs found are merged into a minimized corpus. Prints, per worker, the executions and
# the final coverage (cov: edges, ft: features), and lists every crash, leak, timeout or
# out-of-memory input libFuzzer wrote. The committed corpus is left as it is: review the
# minimized one (OUT/minimized) before copying any of it into tests/fuzz/corpus/TARGET.
#
# Usage: tests/fuzz/campaign.sh TARGET SECONDS [WORKERS] [OUT]
#   (defaults: 1 worker, OUT = build/fuzz/campaign/TARGET). Exit status 1 when a fault was found.
set -euo pipefail
cd "$(dirname "$0")/../.."

target=${1:?usage: tests/fuzz/campaign.sh TARGET SECONDS [WORKERS] [OUT]}
seconds=${2:?usage: tests/fuzz/campaign.sh TARGET SECONDS [WORKERS] [OUT]}
workers=${3:-1}
out=${4:-build/fuzz/campaign/$target}
binary=build/fuzz/tests/fuzz/$target
seeds=tests/fuzz/corpus/$target

[ -x "$binary" ] || { echo "not built: $binary (scripts/build fuzz)" >&2; exit 2; }
[ -d "$seeds" ] || { echo "no seeds: $seeds" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out/work" "$out/artifacts" "$out/minimized"
cp "$seeds"/* "$out/work/"

pids=()
for ((w = 0; w < workers; ++w)); do
    "$binary" "$out/work" -max_total_time="$seconds" -len_control=0 -rss_limit_mb=2048 \
        -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
        >"$out/worker-$w.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done

total=0
for ((w = 0; w < workers; ++w)); do
    log=$out/worker-$w.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    echo "worker $w: ${runs:-?} executions, cov ${cov:-?}, ft ${ft:-?}"
    total=$((total + ${runs:-0}))
done
echo "$target: $total executions in $seconds s on $workers worker(s)"

"$binary" -merge=1 "$out/minimized" "$out/work" >"$out/merge.log" 2>&1 || status=1
echo "minimized corpus: $(find "$out/minimized" -type f | wc -l) inputs in $out/minimized"
grep -E '^MERGE-OUTER: .* new files' "$out/merge.log" | tail -1 || true

faults=$(find "$out/artifacts" -type f | sort)
if [ -n "$faults" ] || [ "$status" -ne 0 ]; then
    echo "faults found (logs in $out):"
    echo "${faults:-  (a worker failed without an artifact)}"
    exit 1
fi
echo "no crash, leak, timeout or out-of-memory input"
