#!/usr/bin/env bash
# Runs studio_test.mjs with the repository's node_modules. A missing tool (node,
# playwright-core, chromium) fails the test when CI=true and skips it (status 77) elsewhere.
#   run_browser_test.sh <repository> <linesim> <folder for the screenshots>
set -uo pipefail
top=$1 linesim=$2 shots=$3
missing=""
command -v node >/dev/null || missing="node"
[ -f "$top/node_modules/playwright-core/package.json" ] || missing="$missing playwright-core"
[ -x /usr/bin/chromium ] || missing="$missing chromium"
if [ -n "$missing" ]; then
  echo "studio test: missing$missing; install with scripts/install-deps.sh" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 77
fi
cd "$top" && exec node tests/studio/studio_test.mjs "$linesim" "$shots"
