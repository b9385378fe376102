#!/usr/bin/env bash
# Builds the project and runs the whole test suite.
#   ./test.sh                      plain build in build/
#   ./test.sh DIR [CMAKE OPTIONS]  another build folder and options, e.g.
#   ./test.sh build-asan -DDORNEL_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")"
dir="${1:-build}"
shift || true
jobs="$(nproc 2>/dev/null || echo 2)"
# dornel-prep is built on htslib, found through pkg-config: install both when missing.
if ! pkg-config --exists htslib 2>/dev/null; then
  as_root=""; [ "$(id -u)" -eq 0 ] || as_root="sudo"
  $as_root apt-get update -q && $as_root apt-get install -y -q libhts-dev pkg-config ||
    echo "test.sh: could not install libhts-dev; dornel-prep and its tests are left out" >&2
fi
cmake -S . -B "$dir" "$@"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
