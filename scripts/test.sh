#!/usr/bin/env bash
# Installs the dependencies, builds and runs the tests; ends with the ten slowest.
#   scripts/test.sh             plain build in build/: everything, every test
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-asan/: the unit and
#                               process-level tests and a replay of every fuzz target over its
#                               seeds; the minute-long end-to-end sessions and the installed-prefix
#                               test run once, in the plain build, and the benchmarks are not built
# KYLD_DEPS_INSTALLED=1 skips the installation (.ci/run installs once for both builds).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
# Explicit: the main job (scripts/demo.sh) configures the same build tree without the tests.
cmake_args=(-DKYLD_BUILD_TESTS=ON -DKYLD_BUILD_TOOLS=ON)
ctest_args=()
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  # -O1 and line tables only: the sanitizers' reports keep their file:line stacks, and the tier
  # compiles in far less time than at -O2 with full debug information.
  cmake_args+=(-DKYLD_SANITIZE=ON -DKYLD_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
  # The end-to-end sessions, the installed prefix and the calibration of every portrait variant
  # (minutes under the sanitizers; the default portrait's calibration stays) run in the plain build.
  ctest_args+=(-LE 'endtoend|install' -E 'SubjectCalibrationVariantsTest')
else
  cmake_args+=(-DKYLD_BUILD_BENCH=ON)
fi

if [ "${KYLD_DEPS_INSTALLED:-}" != 1 ]; then bash scripts/install-deps.sh; fi
cmake -S . -B "$build_dir" "${cmake_args[@]}"
cmake --build "$build_dir" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
log="$build_dir/ctest-output.log"
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600 "${ctest_args[@]}" \
  | tee "$log" || status=$?
bash scripts/slowest-tests.sh "$log" 10
exit "$status"
