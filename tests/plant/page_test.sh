#!/bin/sh
# Installs puppeteer-core (never a browser: Debian's chromium is used) under the build folder, at the versions
# package-lock.json pins, whenever that lock changes; then runs the page test. Arguments: the programs' folder,
# the folder for the modules, the folder for screenshots.
set -e
here="$(dirname "$0")"
bin="$1" modules="$2" shots="$3"
mkdir -p "$modules" "$shots"
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || [ ! -d "$modules/node_modules/puppeteer-core" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$modules/"
    (cd "$modules" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null)
fi
exec node "$here/page_test.mjs" "$bin" "$modules" "$shots"
