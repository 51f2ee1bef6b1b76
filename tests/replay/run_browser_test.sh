#!/usr/bin/env bash
# Runs replay_page_test.mjs (or, with "compare", compare_page_test.mjs on the folder's runs a and
# b and its compare.html) with the repository's node_modules. A missing tool (node,
# playwright-core, chromium) fails the test when CI=true and skips it (status 77) elsewhere.
#   run_browser_test.sh <repository> <run folder> <screenshot.png> [compare]
set -uo pipefail
top=$1 run=$2 shot=$3 page=${4:-replay}
missing=""
command -v node >/dev/null || missing="node"
[ -f "$top/node_modules/playwright-core/package.json" ] || missing="$missing playwright-core"
[ -x /usr/bin/chromium ] || missing="$missing chromium"
if [ -n "$missing" ]; then
  echo "replay page test: missing$missing; install with scripts/install-deps.sh" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 77
fi
cd "$top"
if [ "$page" = compare ]; then
  exec node tests/replay/compare_page_test.mjs "$run/a" "$run/b" "$run/compare.html" "$shot"
fi
exec node tests/replay/replay_page_test.mjs "$run" "$shot"
