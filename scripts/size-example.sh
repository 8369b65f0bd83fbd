#!/usr/bin/env bash
# Set-up (packages, configure, build), then sizes one example line with the
# demo host. Arguments go to the demo host (e.g. a method name).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
"${TARNIX_BUILD_DIR:-$root/build}/bin/tarnix-demo" "$@"
