#!/bin/sh
# Fails unless the module's dynamic symbol table defines exactly the names given after it.
set -eu
module=$1
shift
defined=$(nm -D --defined-only "$module" | awk '{print $3}' | grep -v '^_init$' | grep -v '^_fini$' | sort)
wanted=$(printf '%s\n' "$@" | sort)
if [ "$defined" != "$wanted" ]; then
  echo "unexpected exports of $module:"
  echo "$defined"
  exit 1
fi
