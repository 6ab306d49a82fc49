#!/usr/bin/env bash
# What ./run installs never needs the network once its packages are there: the npm test client
# is fetched only when the tests ask for it (install-deps --test). Runs a copy of install-deps in
# an empty tree, with npm, apt-get and sudo replaced by stubs that note their call and fail.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/tree/tests/npm" "$work/stubs"
cp "$source_dir/scripts/install-deps" "$work/tree/scripts/"
cp "$source_dir/tests/npm/package.json" "$work/tree/tests/npm/"
for tool in npm apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexit 1\n' "$tool" "$work" > "$work/stubs/$tool"
  chmod +x "$work/stubs/$tool"
done
export PATH="$work/stubs:$PATH"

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
