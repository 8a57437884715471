#!/usr/bin/env bash
# Starts Neovim as a user of docs/editors.md does: a config folder whose
# init.lua holds exactly the lines that the guide gives (with the checkout's
# path for its placeholder), ruletool found on PATH, a .rules file opened on
# the command line. lsp_test.lua then checks what the user would see.
#   as-user.sh CHECKOUT RULETOOL SOURCE
set -euo pipefail
checkout="$1"
ruletool="$2"
source="$3"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/nvim" "$home/bin" "$home/work"

# The guide's Lua block under "## Neovim", placeholder replaced.
awk '/^## Neovim/ { section = 1; next }
     /^## / { section = 0 }
     section && /^```lua/ { block = 1; next }
     block && /^```/ { exit }
     block { print }' "$checkout/docs/editors.md" |
  sed "s|/path/to/checkout|$checkout|" >"$home/config/nvim/init.lua"
if ! grep -q rules_lsp "$home/config/nvim/init.lua"; then
  echo "docs/editors.md gives no Lua block for init.lua under '## Neovim'" >&2
  exit 1
fi

ln -s "$ruletool" "$home/bin/ruletool"
cp "$source" "$home/work/"
cd "$home/work"
env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache" PATH="$home/bin:$PATH" \
  nvim --headless "$(basename "$source")" -c "luafile $checkout/tests/editors/nvim/lsp_test.lua"
