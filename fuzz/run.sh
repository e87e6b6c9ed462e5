#!/usr/bin/env bash
# Runs one fuzz target for a given time: fuzz/run.sh TARGET SECONDS [libFuzzer options...]
#   TARGET: fuzz_replies, fuzz_archive, fuzz_values, fuzz_batch, fuzz_logs or fuzz_scpi
# Builds the targets first when needed (clang, in build-fuzz/, with -DQM724_FUZZ=ON). Starts
# from the committed seeds in fuzz/corpus/TARGET and keeps what it finds in
# build-fuzz/corpus/TARGET; a crash, a hang or a failed check leaves its input in
# build-fuzz/artifacts/. Prints the number of executions at the end.
# Exit status: 0 when the run ended without a finding, else libFuzzer's.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
case $target in
  fuzz_replies|fuzz_archive|fuzz_values|fuzz_batch|fuzz_logs|fuzz_scpi) ;;
  *) echo "unknown target: $target (fuzz_replies, fuzz_archive, fuzz_values, fuzz_batch, fuzz_logs, fuzz_scpi)" >&2; exit 2 ;;
esac

build=build-fuzz
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER-ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR-$PWD} CCACHE_NOHASHDIR=1
if [ ! -f $build/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQM724_FUZZ=ON -DQM724_BUILD_TESTS=OFF -DQM724_BUILD_BENCH=OFF >/dev/null
fi
cmake --build $build -j "${FUZZ_JOBS:-2}" --target "$target" >&2

mkdir -p $build/corpus/$target $build/artifacts
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A smaller quarantine keeps the memory of long runs down (freed memory is still poisoned
# until 64 MB of later frees have passed).
export ASAN_OPTIONS=${ASAN_OPTIONS-halt_on_error=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS-halt_on_error=1:print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen
set +e
# Leaks are left to the sanitizer job: checking them after each input costs most of the speed.
$build/fuzz/$target -max_total_time="$seconds" -timeout=10 -detect_leaks=0 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix=$build/artifacts/$target- "$@" $build/corpus/$target fuzz/corpus/$target 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "$target: ${runs:-unknown} executions in ${seconds} s, exit status $status"
exit "$status"
