#!/usr/bin/env bash
# The main job: installs the dependencies, builds, starts the reference cloud on loopback and
# runs a whole detection session (6235: colour flash, blink, head shake, open mouth) through the
# public API, headless, with a virtual subject: Debian's public-domain portrait, fitted with the
# embedded landmark model and warped frame by frame into whatever the screen asks. Prints the
# session's result, the cloud's verdict and reasons, and where it left the session video and
# screenshots of the detection screen (build/demo/); the last line is the same as JSON.
#
# Options go to `kyld demo`: --living-type N, --window (a desktop window), --source camera[:DEVICE]
# or video:FILE instead of the virtual subject, --attacks [--runs N] for the efficacy table.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Only what the session needs: kyld, the cloud it starts and the libraries under them. The tests
# and benchmarks are scripts/test.sh's job (it reuses this build tree and adds them).
cmake -S . -B build -DKYLD_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target kyld kyld-cloud

out=build/demo
mkdir -p "$out"
./build/tools/kyld version
./build/tools/kyld demo --json --out "$out" "$@"
