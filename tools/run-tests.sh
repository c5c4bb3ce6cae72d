#!/usr/bin/env bash
# Installs the packages, configures and builds everything (plug-ins, render tool, tests,
# benchmarks) in Release, and runs the whole test suite. Tests that need a display carry the
# ctest label "display"; only when there are some is a virtual X server started for them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARIN_BUILD_DIR:-$root/build}"

bash "$root/tools/install-deps.sh"

cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVARIN_BUILD_PLUGIN=ON \
    -DKELVARIN_BUILD_TESTS=ON -DKELVARIN_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"

# One test process at a time: the group-control tests share a per-user table across processes.
ctest_command=(ctest --test-dir "$build" --output-on-failure --timeout 600)
if ctest --test-dir "$build" -N -L display | grep -q "Total Tests: [1-9]"; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${ctest_command[@]}"
else
    "${ctest_command[@]}"
fi
