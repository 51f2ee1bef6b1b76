#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`: clang, ASan, UBSan) and runs each for
# FUZZ_SECONDS (default 50) from the seed corpus in tests/fuzz/corpus. Any crash, sanitizer
# report, timeout or out-of-memory fails the run; the input that caused it is left in
# build/fuzz/findings/ (add it to the corpus once fixed). New inputs the fuzzer finds go to a
# scratch copy, so the committed corpus changes only by hand.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-50}
jobs=${JOBS:-2}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target world_text_fuzz world_steps_fuzz png_fuzz
findings="$top/build/fuzz/findings"
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for pair in world_text_fuzz:world world_steps_fuzz:steps png_fuzz:png; do
  target=${pair%%:*}
  corpus=${pair##*:}
  mkdir -p "$work/$target/corpus" "$work/$target/run"
  echo "fuzz: $target for ${seconds} s (corpus tests/fuzz/corpus/$corpus)"
  # Run in an empty folder: worlds may name output files, which are created there.
  if ! (cd "$work/$target/run" &&
        "$top/build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
          -print_final_stats=1 -artifact_prefix="$findings/$target-" \
          "$work/$target/corpus" "$top/tests/fuzz/corpus/$corpus" \
          >"$work/$target.log" 2>&1); then
    tail -n 40 "$work/$target.log" >&2
    echo "fuzz: $target found a failing input; see $findings/" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$work/$target.log" |
      sed "s/^/fuzz: $target: /"
  fi
done
exit $status
