#!/usr/bin/env bash
# Installs the project into a temporary prefix and runs the installed Python example as a user
# would, from a folder outside the project: `linesim run --controller "python3 ..."` with
# PYTHONPATH naming the installed module and `python3` found on PATH. The run must succeed,
# complete a lap, leave summary.json, and its console lines and Robot.m must equal those of
# line_follower in the same world.
#   installed_module_test.sh <build dir> <python interpreter>
set -euo pipefail
build=$1 python=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" > "$tmp/install.log"
module=$(ls "$prefix"/lib/python3/dist-packages/linesim*.so 2>/dev/null || true)
[ -n "$module" ] || { echo "not installed: lib/python3/dist-packages/linesim*.so"; exit 1; }
for f in share/linesim/examples/line_follower.py share/linesim/examples/steer_to_colour.py; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

# `python3` on PATH is the interpreter the module was built for; nothing of the build tree is
# on PYTHONPATH.
mkdir "$tmp/bin"
ln -s "$python" "$tmp/bin/python3"
export PATH=$tmp/bin:$PATH
export PYTHONPATH=$prefix/lib/python3/dist-packages
unset ROBOT_WORLD
cd "$tmp"
"$prefix/bin/linesim" run --quiet --out c-run \
    || { echo "linesim run of line_follower failed"; cat c-run/summary.txt; exit 1; }
"$prefix/bin/linesim" run --quiet --out py-run --require-laps 1 \
    --controller "python3 $prefix/share/linesim/examples/line_follower.py" \
    || { echo "linesim run of the Python example failed"; cat py-run/summary.txt; exit 1; }
grep -q '"end_reason": "duration"' py-run/summary.json || { echo "no summary.json"; exit 1; }
cmp c-run/console.txt py-run/console.txt
cmp c-run/Robot.m py-run/Robot.m
"$prefix/bin/linesim" run --quiet --out own-run --require-laps 1 \
    --controller "python3 $prefix/share/linesim/examples/steer_to_colour.py" \
    || { echo "linesim run of steer_to_colour.py failed"; cat own-run/summary.txt; exit 1; }
echo "installed module: the Python example under linesim run equals line_follower byte for byte"
