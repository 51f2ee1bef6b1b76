#!/usr/bin/env bash
# Runs the "In five steps" block of docs/controllers.md as written (make install into a prefix,
# the example copied into a folder of its own, built with CMake and with pkg-config, run with
# the installed linesim), then the page's Python example from that install, with HOME a scratch
# folder so that nothing of the user's is touched.
# make install builds in the source tree's release build/, so the test runs against that build
# only (another build, e.g. the sanitizer one, skips with 77).
#   docs_five_steps_test.sh <build dir> <source dir>
set -euo pipefail
build=$(cd "$1" && pwd) src=$(cd "$2" && pwd)
if [ "$build" != "$src/build" ]; then
  echo "skipped: make install works on $src/build, not $build"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The first sh block after "## In five steps", as the page shows it.
awk '/^## In five steps/ {s = 1} s && /^```sh$/ {b = 1; next} b && /^```$/ {exit} b {print}' \
    "$src/docs/controllers.md" > "$tmp/steps.sh"
grep -q '^make install PREFIX=' "$tmp/steps.sh" || { echo "no make install in the block"; exit 1; }
grep -q 'pkg-config --cflags --libs linesim' "$tmp/steps.sh" || { echo "no pkg-config step"; exit 1; }
(cd "$src" && HOME=$tmp bash -euo pipefail "$tmp/steps.sh") > "$tmp/out.log" 2>&1 \
    || { cat "$tmp/out.log"; exit 1; }
# Step 3b's program and step 4's run: the newest run folder holds the run's summary.
[ -x "$tmp/my_controller/pd_wall_stop" ] || { echo "pkg-config build missing"; exit 1; }
summary=$(ls -t "$tmp"/my_controller/run/*/summary.json | head -1)
grep -q '"end_reason": "duration"' "$summary" || { echo "no complete run: $summary"; exit 1; }

# The page's Python example from that install, as written, in a folder of its own, with
# `python3` the interpreter the module is built for.
awk '/^and from an install/ {s = 1} s && /^```sh$/ {b = 1; next} b && /^```$/ {exit} b {print}' \
    "$src/docs/controllers.md" > "$tmp/python.sh"
grep -q 'steer_to_colour.py' "$tmp/python.sh" || { echo "no Python block after the install"; exit 1; }
python=$(sed -n "s/^LINESIM_PYTHON:INTERNAL=//p" "$build/CMakeCache.txt")
mkdir "$tmp/bin" "$tmp/python-run"
ln -s "${python:-/usr/bin/python3}" "$tmp/bin/python3"
(cd "$tmp/python-run" && HOME=$tmp PATH="$tmp/bin:$PATH" bash -euo pipefail "$tmp/python.sh") \
    > "$tmp/python.log" 2>&1 || { cat "$tmp/python.log"; exit 1; }
grep -q '"end_reason": "duration"' "$tmp"/python-run/run/*/summary.json \
    || { echo "the installed Python example did not run its world through"; exit 1; }
echo "docs/controllers.md five steps: installed, built twice, ran; the installed Python example ran"
