#!/usr/bin/env bash
# What ./run installs never needs the network once its packages are there: the plant board's
# MQTT client is fetched (npm ci, the lock file's version) only while it is missing, and the npm
# test client only when the tests ask for it (install-deps --test). Runs a copy of install-deps in
# a tree of its own, with npm, apt-get and sudo replaced by stubs that note their call and fail.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/tree/tests/npm" "$work/stubs"
cp "$source_dir/scripts/install-deps" "$work/tree/scripts/"
cp "$source_dir/tests/npm/package.json" "$work/tree/tests/npm/"
mkdir -p "$work/tree/web/npm"
cp "$source_dir/web/npm/package.json" "$source_dir/web/npm/package-lock.json" "$work/tree/web/npm/"
for tool in npm apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexit 1\n' "$tool" "$work" > "$work/stubs/$tool"
  chmod +x "$work/stubs/$tool"
done
export PATH="$work/stubs:$PATH"

# Without the board's client, install-deps fetches exactly what the lock file pins.
if "$work/tree/scripts/install-deps" > "$work/out" 2>&1 || ! grep -q '^npm ci' "$work/calls" 2>/dev/null; then
  echo "install-deps did not install the plant board's MQTT client:"; cat "$work/out"
  exit 1
fi
rm -f "$work/calls"
# Once it is there, nothing goes to the network.
mkdir -p "$work/tree/web/npm/node_modules/mqtt/dist"
echo "// mqtt.js" > "$work/tree/web/npm/node_modules/mqtt/dist/mqtt.min.js"
if ! "$work/tree/scripts/install-deps" > "$work/out" 2>&1; then
  echo "install-deps without --test failed:"; cat "$work/out"; cat "$work/calls" 2>/dev/null || true
  exit 1
fi
if [ -e "$work/calls" ]; then
  echo "install-deps without --test reached for the network:"; cat "$work/calls"
  exit 1
fi
if "$work/tree/scripts/install-deps" --test > "$work/out" 2>&1 || ! grep -q '^npm install' "$work/calls" 2>/dev/null; then
  echo "install-deps --test did not install the npm test client:"; cat "$work/out"
  exit 1
fi
echo "ok"
