#!/usr/bin/env bash
# The Python controller examples/line_follower.py (NumPy) and line_follower side by side: each
# whole process (interpreter and NumPy start-up, world load, every step, console to a file,
# Robot.m), run N times in turn (default 20) in a scratch folder; prints the fastest and the
# median wall time of each and the real-time factor of the median.
#   bench/python_example.sh                                   the default world, 20 runs each
#   RUNS=50 ROBOT_WORLD=worlds/figure_eight.yaml bench/python_example.sh
#   PYTHON=/usr/bin/python3 bench/python_example.sh           the interpreter (default: the
#                                                             one the module was built for)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-20}
build=$top/build
python=${PYTHON:-$(sed -n "s/^LINESIM_PYTHON:INTERNAL=//p" "$build/CMakeCache.txt")}
[ -n "$python" ] || python=python3
export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
if [ -n "${ROBOT_WORLD:-}" ]; then
  case "$ROBOT_WORLD" in
    /*) ;;
    *) ROBOT_WORLD="$PWD/$ROBOT_WORLD" ;;
  esac
  export ROBOT_WORLD
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Microseconds of one whole run of the command given.
time_once() {
  local start=${EPOCHREALTIME/./}
  "$@" > console.txt 2> summary.txt
  local end=${EPOCHREALTIME/./}
  echo $((end - start))
}

"$build/line_follower" > console.txt 2> summary.txt
robot_s=$(sed -n 's/.*robot time \([0-9.]*\) s.*/\1/p' summary.txt)
"$python" "$top/examples/line_follower.py" > console.txt 2> summary.txt  # warm the file cache
c_us=()
py_us=()
for _ in $(seq "$runs"); do
  c_us+=($(time_once "$build/line_follower"))
  py_us+=($(time_once "$python" "$top/examples/line_follower.py"))
done
report() {
  local name=$1
  shift
  local sorted=($(printf '%s\n' "$@" | sort -n))
  awk -v name="$name" -v min="${sorted[0]}" -v med="${sorted[$((runs / 2))]}" \
    -v robot="$robot_s" -v n="$runs" \
    'BEGIN { printf "%-24s %d runs: fastest %6.1f ms, median %6.1f ms, %5.0fx real time\n",
             name, n, min / 1000, med / 1000, robot * 1e6 / med }'
}
report "line_follower" "${c_us[@]}"
report "line_follower.py (NumPy)" "${py_us[@]}"
echo "robot time ${robot_s} s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
