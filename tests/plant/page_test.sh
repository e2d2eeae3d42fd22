#!/bin/sh
# Installs puppeteer-core (never a browser: Debian's chromium is used) under the build folder once, then runs
# the page test. Arguments: the programs' folder, the folder for the modules, the folder for screenshots.
set -e
bin="$1" modules="$2" shots="$3"
mkdir -p "$modules" "$shots"
if [ ! -d "$modules/node_modules/puppeteer-core" ]; then
    (cd "$modules" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-save --no-audit --no-fund puppeteer-core >/dev/null)
fi
exec node "$(dirname "$0")/page_test.mjs" "$bin" "$modules" "$shots"
