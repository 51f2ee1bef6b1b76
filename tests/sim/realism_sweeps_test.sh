#!/bin/bash
# The realism sweeps of docs/realism.md, run as the page shows them, held to what it reports:
# the controller meets the bar up to 0.168 s of camera latency and nowhere from 0.208 s on, on
# the straight line its swing dies out up to 0.168 s and stays from 0.176 s (the linear model's
# margin: 0.172 s), and it passes with motor lag up to 0.3 s but not 0.5 s.
#   realism_sweeps_test.sh <build dir> <repository>
set -euo pipefail
build=$1
repo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$repo"

# passed runs and all runs at one value of a setting: "<passed> <runs>"
count() {
    awk -F, -v key="${3:-camera.latency}" -v val="$2" 'NR == 1 { for (i = 1; i <= NF; i++) { if ($i == key) c = i; if ($i == "passed") p = i } next }
        $c == val { n++; if ($p == "true") k++ } END { print k + 0, n + 0 }' "$1"
}
fail() { echo "realism_sweeps_test: $*" >&2; exit 1; }

"$build/linesim" sweep examples/sweeps/realism/margin.yaml --out "$work/margin" --jobs 2 --quiet || true
for lat in 0.12 0.144 0.16 0.168; do
    [ "$(count "$work/margin/results.csv" $lat)" = "1 1" ] || fail "margin: $lat s should pass"
done
for lat in 0.176 0.184 0.192 0.208; do
    [ "$(count "$work/margin/results.csv" $lat)" = "0 1" ] || fail "margin: $lat s should fail"
done

"$build/linesim" sweep examples/sweeps/realism.yaml --out "$work/latency" --jobs 2 --quiet || true
for lat in 0 0.032 0.064 0.096 0.128 0.144 0.16 0.168; do
    [ "$(count "$work/latency/results.csv" $lat)" = "12 12" ] || fail "latency: all should pass at $lat s"
done
for lat in 0.208 0.24 0.32; do
    [ "$(count "$work/latency/results.csv" $lat)" = "0 12" ] || fail "latency: none should pass at $lat s"
done
[ -s "$work/latency/report.html" ] || fail "no report.html"

# The page's second command: motor lag passes up to 0.3 s and nowhere at 0.5 s.
"$build/linesim" sweep examples/sweeps/realism/motor_lag.yaml --out "$work/lag" --jobs 2 --quiet || true
for tau in 0.05 0.1 0.2 0.3; do
    [ "$(count "$work/lag/results.csv" $tau robot.motor_time_constant)" = "12 12" ] ||
        fail "motor lag: all should pass at $tau s"
done
[ "$(count "$work/lag/results.csv" 0.5 robot.motor_time_constant)" = "0 12" ] ||
    fail "motor lag: none should pass at 0.5 s"
echo "realism_sweeps_test: passed"
