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

# The concurrency tests again under ThreadSanitizer: 64 instances on two audio threads, the
# registry's own stress test, and workflow, A/B, paste and state changes during playback
# (Concurrency.*) must run without a single data race report.
tsan_build="${build}-tsan"
cmake -G Ninja -S "$root" -B "$tsan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARIN_SANITIZE_THREAD=ON \
    -DKELVARIN_BUILD_PLUGIN=ON -DKELVARIN_BUILD_HOSTING_TESTS=OFF -DKELVARIN_BUILD_BENCH=OFF
cmake --build "$tsan_build" -j "$(nproc)" --target kelvarin_dsp_tests kelvarin_plugin_tests
export TSAN_OPTIONS="halt_on_error=1 abort_on_error=1"
"$tsan_build/tests/kelvarin_dsp_tests" --gtest_filter='RegistryConcurrency*:Registry*'
"$tsan_build/tests/plugin/kelvarin_plugin_tests" --gtest_filter='Concurrency.*:GroupDuckingTest.HostOrder*'
unset TSAN_OPTIONS

# One test process at a time: the group-control tests share a per-user table across processes.
ctest_command=(ctest --test-dir "$build" --output-on-failure --timeout 600)
if ctest --test-dir "$build" -N -L display | grep -q "Total Tests: [1-9]"; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${ctest_command[@]}"
else
    "${ctest_command[@]}"
fi
