#!/usr/bin/env bash
# Makes what the compare page's browser test reads: two 20 s runs of the default world, B with a
# lower motor limit (it first clamps a command, and so first differs, after a few seconds), and
# the page comparing them, written by the commands a user types.
#   make_compare_runs.sh <linesim> <folder>
set -euo pipefail
linesim=$1 dir=$2
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
"$linesim" run --quiet --duration 20 --out a
"$linesim" run --quiet --duration 20 --set robot.max_wheel_speed=5.2 --out b
"$linesim" compare a b --out compare.html
