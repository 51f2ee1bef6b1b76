#!/usr/bin/env bash
# The Slurm executor against a real single-node cluster, through docs/sweeps.md's commands as
# written: the page's cluster block (start, env, a --submit sweep of examples/sweeps/ci.yaml,
# status, stop), its first block (the sweep here and as a job array) and its three-step array
# sweep. Each block runs from a copy of the repository (symbolic links, `build`
# pointing at this linesim's folder, `linesim` on PATH), and every results.csv of a Slurm sweep
# must equal the local pool's byte for byte. The cluster's state is under WORK and on a port of its
# own, so that a cluster a developer keeps running in build/slurm is not touched; it is stopped
# whatever happened. It needs root (slurmd starts jobs as their user) and the Slurm packages:
# without them it is skipped (exit 77), except under CI=true, where it fails.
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
fail() { echo "slurm_sweep_test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/bin"
export LINESIM_SLURM_DIR="$work/cluster" LINESIM_SLURM_PORT=6837
cluster="$repo/scripts/slurm-cluster.sh"
trap '"$cluster" stop >/dev/null 2>&1 || true' EXIT
# `linesim` as the page names it; `sudo` as root is the command itself (and keeps the
# environment above, which the real one would drop).
ln -s "$linesim" "$work/bin/linesim"
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin/sudo"
export PATH="$work/bin:$PATH"

# A copy of the repository with its own run/.
copy() {
  mkdir "$1"
  for f in "$repo"/* "$repo"/.[!.]*; do
    case "${f##*/}" in build | run | .git) ;; *) ln -s "$f" "$1/${f##*/}" ;; esac
  done
  ln -s "$(dirname "$linesim")" "$1/build"
}
# The sh block of docs/sweeps.md that holds the line $1.
block() {
  awk -v want="$1" '/^```sh$/ {b = 1; n = 0; next} b && /^```$/ {b = 0; if (hit) exit; next}
    b {lines[n++] = $0; if (index($0, want) == 1) hit = 1}
    END {if (hit) for (i = 0; i < n; i++) print lines[i]}' "$repo/docs/sweeps.md"
}
# Runs the lines of a block as written in the copy $1, one bash session; each line's exit
# status must be 0, or 3 where its comment says "exit status 3".
run_block() {
  local root=$1 script=$2 line want
  {
    echo "cd '$root'"
    while IFS= read -r line; do
      case "$line" in '' | '#'*) continue ;; esac
      want=0
      case "$line" in *'exit status 3'*) want=3 ;; esac
      echo "$line"
      echo "s=\$?; [ \$s = $want ] || { echo \"exit status \$s, not $want\" >&2; exit 1; }"
    done < "$script"
  } > "$script.run"
  bash "$script.run" > "$script.log" 2>&1 < /dev/null || { cat "$script.log"; fail "$(basename "$script"): failed"; }
}

# The cluster block: it starts and stops the cluster itself.
block 'sudo scripts/slurm-cluster.sh start' > "$work/cluster.sh"
grep -q 'linesim sweep examples/sweeps/ci.yaml --slurm --submit' "$work/cluster.sh" || fail "no cluster block"
copy "$work/cluster-copy"
run_block "$work/cluster-copy" "$work/cluster.sh"
"$cluster" status >/dev/null 2>&1 && fail "the page's block left the cluster running"
ls "$work/cluster-copy/run/sweeps/ci/shards" | grep -c '^chunk-[0-9]*\.csv$' | grep -qx 6 ||
  fail "expected 6 shards, one per array task"

# The page's first block (the sweep here, then as a job array) and its array sweep in three
# steps, on a cluster started here.
"$cluster" start
eval "$("$cluster" env)"
block 'linesim sweep examples/sweeps/ci.yaml ' > "$work/first.sh"
grep -q -- '--slurm --submit' "$work/first.sh" || fail "no first block"
copy "$work/first-copy"
run_block "$work/first-copy" "$work/first.sh"
block 'sbatch --wait ' > "$work/array.sh"
[ -s "$work/array.sh" ] || fail "no three-step block"
copy "$work/array-copy"
run_block "$work/array-copy" "$work/array.sh"

# The local pool's results.csv, byte for byte in every Slurm sweep.
here="$work/first-copy/run/sweeps/ci/results.csv"
[ -s "$here" ] || fail "the first block's sweep left no results.csv"
for f in cluster-copy/run/sweeps/ci first-copy/run/sweeps/ci-slurm array-copy/run/sweeps/ci-array; do
  cmp "$here" "$work/$f/results.csv"
done
echo "slurm_sweep_test: docs/sweeps.md's Slurm commands ran as written; each results.csv equals the local pool's ($(($(wc -l <"$here") - 1)) runs)"
