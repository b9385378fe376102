#!/usr/bin/env bash
# Builds one fuzz target with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer, libFuzzer) and runs it for a bounded time on its seed corpus.
#   fuzz/run.sh TARGET SECONDS [WORKERS]
#   TARGET: readers, parsing, formatting, distributions, matrix or prep_inputs
#   WORKERS: parallel fuzzing processes (libFuzzer's fork mode); default 1
# The build goes to build-fuzz/, the inputs found to build-fuzz/corpus/TARGET
# (the committed seeds in fuzz/TARGET/corpus are only read), and a crashing
# or hanging input to build-fuzz/artifacts/.  Exit status 0 when the run
# found nothing: any crash, hang (10 s per input), leak, out-of-memory or
# sanitizer report makes it non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?usage: fuzz/run.sh TARGET SECONDS [WORKERS]}"
seconds="${2:?usage: fuzz/run.sh TARGET SECONDS [WORKERS]}"
workers="${3:-1}"
if [ ! -f "fuzz/$target/${target}_fuzz.cpp" ]; then
  echo "fuzz/run.sh: no fuzz target '$target'" >&2
  exit 2
fi

# clang and its fuzzer runtime are not on a fresh machine.
if ! command -v clang++ >/dev/null 2>&1 ||
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y clang libclang-rt-14-dev
fi

build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DDORNEL_FUZZ=ON -DBUILD_TESTING=OFF \
  >/dev/null
cmake --build "$build" --target "fuzz_$target" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

mkdir -p "$build/corpus/$target" "$build/artifacts" "$build/tmp"
# Scratch folders of the readers' target (left behind when a job is killed).
export TMPDIR="$PWD/$build/tmp"
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096
         -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1)
if [ "$workers" -gt 1 ]; then
  options+=(-fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
fi
exec "$build/fuzz/fuzz_$target" "${options[@]}" "$build/corpus/$target" "fuzz/$target/corpus"
