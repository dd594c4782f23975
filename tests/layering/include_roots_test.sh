#!/usr/bin/env bash
# The private include roots of each library and of the cloud, checked with the compiler: a file
# of a component compiles a one-line include of each header it may reach, and fails on each it
# may not (with "No such file", not for another reason). Every header of src/core/borrowed must
# compile on the cloud's roots alone, as that folder's README asks.
#   include_roots_test.sh CXX ROOTS_DIR SOURCE_DIR
# ROOTS_DIR holds <component>.roots, one include directory a line, written by the build.
set -uo pipefail
cxx=$1 roots_dir=$2 source_dir=$3
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Compiles `#include "header"` with a component's include roots; prints the compiler's errors.
compile_include() {
  local component=$1 header=$2 flags=()
  while IFS= read -r dir; do [ -n "$dir" ] && flags+=("-I$dir"); done <"$roots_dir/$component.roots"
  printf '#include "%s"\n' "$header" >"$work/probe.cpp"
  "$cxx" -std=c++20 -fsyntax-only "${flags[@]}" "$work/probe.cpp" 2>&1
}

expect() {
  local verdict=$1 component=$2 header=$3 output
  output=$(compile_include "$component" "$header")
  local status=$?
  if [ "$verdict" = reaches ] && [ $status -ne 0 ]; then
    echo "FAIL: $component should reach $header:"; echo "$output" | head -5; failures=$((failures + 1))
  elif [ "$verdict" = "cannot-reach" ] && { [ $status -eq 0 ] || ! grep -q "No such file" <<<"$output"; }; then
    echo "FAIL: $component should not reach $header (status $status):"; echo "$output" | head -5
    failures=$((failures + 1))
  else
    echo "ok: $component $verdict $header"
  fi
}

# component  verdict       header
while read -r component verdict header; do
  [ -z "$component" ] || [ "${component:0:1}" = "#" ] && continue
  expect "$verdict" "$component" "$header"
done <<'CASES'
core     reaches       utils/TimeUtil.h
core     reaches       utils/CodecUtil.h
core     cannot-reach  platform/camera/KyCaptureTypes.h
core     cannot-reach  platform/ui/KyWindow.h
core     cannot-reach  utils/KyLDCommUtilUI.h
core     cannot-reach  platform/camera/KyLibavPtr.h
core     cannot-reach  platform/virtualsubject/KySubjectPose.h
media    reaches       platform/camera/KyFrameConverter.h
media    cannot-reach  platform/camera/KyCaptureTypes.h
media    cannot-reach  utils/TimeUtil.h
session  reaches       platform/camera/KyCaptureTypes.h
session  reaches       platform/camera/KyLibavPtr.h
session  reaches       utils/TimeUtil.h
session  cannot-reach  platform/virtualsubject/KySubjectPose.h
subject  reaches       platform/virtualsubject/KySubjectPose.h
cloud    reaches       utils/VerifyProtocol.h
cloud    reaches       platform/camera/KyFrameConverter.h
cloud    cannot-reach  utils/TimeUtil.h
cloud    cannot-reach  livingdetect/LDTComm.h
cloud    cannot-reach  platform/camera/KyCaptureTypes.h
CASES

for header in "$source_dir"/src/core/borrowed/utils/*.h; do
  expect reaches cloud "utils/$(basename "$header")"
done

[ $failures -eq 0 ] || { echo "$failures include root check(s) failed"; exit 1; }
