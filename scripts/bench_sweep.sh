#!/usr/bin/env bash
# Wall time of whole sweeps (BENCHMARKS.md, "Sweeps"): bench/sweeps/thousand.yaml (1,000 runs of
# the default world, replay off) on the local pool, the same runs started by a plain
# `xargs -P` loop of line_follower (no launcher: the floor for the pool), and, when Slurm is
# reachable (SLURM_CONF set, e.g. by scripts/slurm-cluster.sh), the same sweep as a job array.
# Each figure includes expanding the sweep and writing results.csv and report.html.
#   scripts/bench_sweep.sh                 local pool and plain loop
#   JOBS=1 scripts/bench_sweep.sh          one run at a time
#   CHUNK=50 scripts/bench_sweep.sh        Slurm chunk size (default: the launcher's)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
linesim="$top/build/linesim"
jobs=${JOBS:-$(nproc)}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench_sweep.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

seconds() { # runs "$@" and prints its wall time in seconds
  local start=${EPOCHREALTIME/./} end
  "$@" >/dev/null
  end=${EPOCHREALTIME/./}
  awk -v us=$((end - start)) 'BEGIN { printf "%.2f", us / 1e6 }'
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before"
t=$(seconds "$linesim" sweep "$top/bench/sweeps/thousand.yaml" --out "$scratch/pool" -q -j "$jobs")
echo "local pool, $jobs jobs: 1000 runs in $t s ($(awk -v t="$t" 'BEGIN { printf "%.1f", 1000 / t }') runs/s)"

# The floor: the same 1000 processes, each in a folder of its own, with nothing around them.
mkdir -p "$scratch/plain"
printf 'output:\n  summary: summary.json\n' | cat "$top/worlds/default.yaml" - >"$scratch/plain/world.yaml"
plain() {
  seq 1000 | xargs -P "$jobs" -I{} sh -c \
    "mkdir -p '$scratch/plain/{}' && cd '$scratch/plain/{}' && ROBOT_WORLD='$scratch/plain/world.yaml' '$top/build/line_follower' > console.txt 2> summary.txt"
}
t=$(seconds plain)
echo "plain xargs -P $jobs of line_follower: 1000 runs in $t s"

if [ -n "${SLURM_CONF:-}" ] && command -v sbatch >/dev/null; then
  chunk=()
  [ -n "${CHUNK:-}" ] && chunk=(--chunk-size "$CHUNK")
  t=$(seconds "$linesim" sweep "$top/bench/sweeps/thousand.yaml" --out "$scratch/slurm" -q \
    --slurm --submit "${chunk[@]}")
  tasks=$(ls "$scratch/slurm/shards" | wc -l)
  echo "slurm, $tasks array tasks: 1000 runs in $t s"
  cmp "$scratch/pool/results.csv" "$scratch/slurm/results.csv" && echo "slurm: results.csv equal to the pool's"
else
  echo "slurm: skipped (no SLURM_CONF; start one with scripts/slurm-cluster.sh start)"
fi
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg) after"
