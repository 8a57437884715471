#!/usr/bin/env bash
# Prepares in the build tree what an editor test takes from npm, from the
# project's pinned lock files; nothing is written into the source tree.
#
#   npm-fixture.sh packages FROM TO
#       installs the packages of FROM/package.json, at the versions that
#       FROM/package-lock.json pins, into TO/node_modules (npm ci);
#   npm-fixture.sh vsix FROM TO
#       copies the extension folder FROM to TO, installs its packages there,
#       packages it with the pinned @vscode/vsce as TO.vsix and unpacks that
#       into TO.unpacked, where the tests read it as VS Code would.
#
# An installation whose lock file has not changed since is kept.
set -euo pipefail

usage() {
  echo "usage: npm-fixture.sh packages|vsix FROM TO" >&2
  exit 2
}
[ $# -eq 3 ] || usage
mode="$1"
from="$(cd "$2" && pwd)"
mkdir -p "$3"
to="$(cd "$3" && pwd)"

# npm ci into `to`, unless the lock file is the one installed there.
install() {
  local stamp="$to/node_modules/.installed-lock.json"
  if [ -f "$stamp" ] && cmp -s "$from/package-lock.json" "$stamp"; then return; fi
  npm ci --prefix "$to" --no-audit --no-fund --ignore-scripts --loglevel=error
  cp "$from/package-lock.json" "$stamp"
}

case "$mode" in
  packages)
    cp "$from/package.json" "$from/package-lock.json" "$to/"
    install
    ;;
  vsix)
    # The extension's own files, fresh each time; what npm installed stays.
    find "$to" -mindepth 1 -maxdepth 1 ! -name node_modules -exec rm -rf {} +
    tar -C "$from" --exclude=./node_modules --exclude='*.vsix' -cf - . | tar -C "$to" -xf -
    install
    rm -rf "$to.vsix" "$to.unpacked"
    npm run --prefix "$to" --silent package -- --out "$to.vsix" </dev/null
    mkdir -p "$to.unpacked"
    (cd "$to.unpacked" && cmake -E tar xf "$to.vsix")
    ;;
  *) usage ;;
esac
