#!/usr/bin/env bash
# Builds the project and runs the whole test suite.
#   ./test.sh                      plain build in build/
#   ./test.sh DIR [CMAKE OPTIONS]  another build folder and options, e.g.
#   ./test.sh build-asan -DDORNEL_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")"
# Installs what the suite needs and the machine lacks (Debian packages).
scripts/install-deps.sh
dir="${1:-build}"
shift || true
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B "$dir" "$@"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
