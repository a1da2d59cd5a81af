#!/bin/sh
# Fails unless the module exports its entry `$2` and nothing of the GUI toolkit, stb or our libraries.
set -eu
module=$1
entry=$2
defined=$(nm -D --defined-only "$module" | awk '{print $3}')
echo "$defined" | grep -qx "$entry" || { echo "$module does not export $entry"; exit 1; }
leaked=$(echo "$defined" | grep -E 'ImGui|Im[A-Z][A-Za-z]|imgl3w|stb|vrk|png_|FT_' || true)
if [ -n "$leaked" ]; then
  echo "$module exports:"
  echo "$leaked"
  exit 1
fi
