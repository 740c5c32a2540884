#!/usr/bin/env bash
# The browser tests of the board view: installs chromium (tools/ensure-deps.sh)
# and playwright-core (npm ci from this folder's package-lock.json, into the
# build folder), then runs live_view.test.mjs with node's test runner.
# Exits 77 (ctest: skipped), saying why, only when chromium cannot be installed.
# Usage: run.sh SOURCE_DIR BUILD_DIR IMAGE_DIR
set -uo pipefail
src=$1 build=$2 images=${3:-}
here=$src/tests/browser

chromium_path() { command -v chromium || command -v chromium-browser || true; }
if [ -z "$(chromium_path)" ]; then
  if ! out=$("$src/tools/ensure-deps.sh" 2>&1); then
    echo "SKIPPED: chromium cannot be installed: ${out:-ensure-deps.sh failed}" >&2
    exit 77
  fi
fi
browser=$(chromium_path)
if [ -z "$browser" ]; then
  echo "SKIPPED: chromium cannot be installed: no chromium on PATH after tools/ensure-deps.sh" >&2
  exit 77
fi
command -v node >/dev/null && command -v npm >/dev/null || { echo "node and npm are needed for the browser tests" >&2; exit 1; }

modules=$build/browser-node
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || [ ! -d "$modules/node_modules/playwright-core" ]; then
  mkdir -p "$modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error) || { echo "npm ci of playwright-core failed" >&2; exit 1; }
fi

VESKO_BIN=$build/bin VESKO_IMAGE_DIR=$images VESKO_NODE_MODULES=$modules CHROMIUM=$browser \
  exec node --test --test-reporter=spec "$here/live_view.test.mjs"
