#!/usr/bin/env bash
# The sanitizer job: the whole project and its test suite built with the address and
# undefined-behaviour sanitizers (g++, -O1 -g, in build-asan/), then every test run by ctest.
# Any report of either sanitizer fails the test it occurred in. Arguments go to ctest
# (e.g. -R device_tests). Takes about as long as the normal build and test together, times
# the sanitizers' slowdown; see README.md ("The sanitizer job").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER-$(command -v ccache || true)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR-$PWD} CCACHE_NOHASHDIR=1
flags="-O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQM724_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "${SANITIZE_JOBS:-$(nproc)}"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR" 2>/dev/null || true
# Leak detection is on and needs no suppressions: a leak report fails its test like any other.
export ASAN_OPTIONS=${ASAN_OPTIONS-halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS-halt_on_error=1:print_stacktrace=1}
cd build-asan
# The package tests need the Debian package of the normal build: they skip here.
ctest --output-on-failure -j "${SANITIZE_JOBS:-$(nproc)}" "$@"
