#!/usr/bin/env bash
# Set-up (packages, configure, build), then the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
ctest --test-dir "${TARNIX_BUILD_DIR:-$root/build}" --output-on-failure -j"$(nproc)"
