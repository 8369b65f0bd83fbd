#!/usr/bin/env bash
# Fails unless the shared library given as $1 exports exactly one defined
# dynamic symbol, DoTarnix.
set -euo pipefail
library="$1"
symbols="$(nm -D --defined-only "$library" | awk 'NF >= 3 { print $3 }' | sort -u)"
if [[ "$symbols" != "DoTarnix" ]]; then
  echo "expected DoTarnix as the only export of $library, found:" >&2
  printf '%s\n' "$symbols" >&2
  exit 1
fi
echo "$library exports DoTarnix alone"
