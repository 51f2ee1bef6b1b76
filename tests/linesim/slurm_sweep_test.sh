#!/usr/bin/env bash
# The Slurm executor against a real single-node cluster: starts one (scripts/slurm-cluster.sh,
# state under WORK), runs examples/sweeps/ci.yaml on the local pool and as a job array, checks
# that both results.csv are the same byte for byte, and stops the cluster whatever happened.
# It needs root (slurmd starts jobs as their user) and the Slurm packages: without them it is
# skipped (exit 77), except under CI=true, where it fails.
#
#   slurm_sweep_test.sh LINESIM REPO WORK
set -euo pipefail
linesim="$1" repo="$2" work="$3"

missing=""
[ "$(id -u)" -eq 0 ] || missing="root"
for tool in munged slurmctld slurmd sbatch squeue; do
  command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  if [ "${CI:-}" = true ]; then
    echo "slurm_sweep_test: needs$missing (scripts/install-deps.sh installs the packages)" >&2
    exit 1
  fi
  echo "slurm_sweep_test: skipped, needs$missing" >&2
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
# A port of its own, so that a cluster a developer keeps running in build/slurm is not touched.
export LINESIM_SLURM_DIR="$work/cluster" LINESIM_SLURM_PORT=6837
cluster="$repo/scripts/slurm-cluster.sh"
trap '"$cluster" stop >/dev/null 2>&1 || true' EXIT
"$cluster" start
eval "$("$cluster" env)"

sweep="$repo/examples/sweeps/ci.yaml"
"$linesim" sweep "$sweep" --out "$work/local" --jobs 2 -q
"$linesim" sweep "$sweep" --out "$work/slurm" --slurm --submit --chunk-size 3 -q
ls "$work/slurm/shards" | grep -c '^chunk-[0-9]*\.csv$' | grep -qx 6 ||
  { echo "slurm_sweep_test: expected 6 shards, one per array task" >&2; exit 1; }
cmp "$work/local/results.csv" "$work/slurm/results.csv"
echo "slurm_sweep_test: local pool and Slurm array gave the same results.csv ($(($(wc -l <"$work/local/results.csv") - 1)) runs)"
