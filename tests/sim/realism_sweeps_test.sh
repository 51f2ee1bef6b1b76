#!/bin/bash
# The realism sweeps of docs/realism.md, run as the page shows them (its block, as written),
# held to what it reports:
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

# The page's block as written ("## How it was measured"), from a copy of the repository whose
# build/ is this build: each sweep leaves its results in run/sweeps/<name>/ there. Some runs
# fail by design, so a sweep exits with status 3.
mkdir "$work/repo"
for f in "$repo"/* "$repo"/.[!.]*; do
    case "${f##*/}" in build | run | .git) ;; *) ln -s "$f" "$work/repo/${f##*/}" ;; esac
done
ln -s "$(cd "$build" && pwd)" "$work/repo/build"
awk '/^## How it was measured/ {s = 1} s && /^```sh$/ {b = 1; next} b && /^```$/ {exit} b {print}' \
    docs/realism.md > "$work/block.sh"
grep -qx 'build/linesim sweep examples/sweeps/realism.yaml' "$work/block.sh" || fail "no latency sweep in the page's block"
grep -qx 'build/linesim sweep examples/sweeps/realism/motor_lag.yaml' "$work/block.sh" || fail "no motor lag sweep in the page's block"
while IFS= read -r line; do
    status=0
    (cd "$work/repo" && eval "$line") > "$work/line.log" 2>&1 < /dev/null || status=$?
    [ "$status" = 0 ] || [ "$status" = 3 ] || { cat "$work/line.log"; fail "'$line' exited with $status"; }
done < "$work/block.sh"

latency=$work/repo/run/sweeps/realism
for lat in 0 0.032 0.064 0.096 0.128 0.144 0.16 0.168; do
    [ "$(count "$latency/results.csv" $lat)" = "12 12" ] || fail "latency: all should pass at $lat s"
done
for lat in 0.208 0.24 0.32; do
    [ "$(count "$latency/results.csv" $lat)" = "0 12" ] || fail "latency: none should pass at $lat s"
done
[ -s "$latency/report.html" ] || fail "no report.html"

# The page's second command: motor lag passes up to 0.3 s and nowhere at 0.5 s.
lag=$work/repo/run/sweeps/motor_lag
for tau in 0.05 0.1 0.2 0.3; do
    [ "$(count "$lag/results.csv" $tau robot.motor_time_constant)" = "12 12" ] ||
        fail "motor lag: all should pass at $tau s"
done
[ "$(count "$lag/results.csv" 0.5 robot.motor_time_constant)" = "0 12" ] ||
    fail "motor lag: none should pass at 0.5 s"
echo "realism_sweeps_test: passed"
