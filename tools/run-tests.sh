#!/usr/bin/env bash
# The whole test suite, as CI runs it (.ci/run), in stages:
#   1. packages (install-deps.sh)
#   2. Release build of everything: plug-ins, render tool, tests, benchmarks
#   3. the Release tests (ctest, under a virtual X server for the editor's tests)
#   4. pluginval at strictness 10 on the built VST3 and on the LV2 (by URI, installed into a
#      private ~/.lv2), under a virtual X server; pluginval itself is built once and cached
#   5. ThreadSanitizer tree: the concurrency tests (64 instances on two audio threads sharing the
#      registry, the registry's stress test, workflow, A/B, paste and state changes during
#      playback, the housekeeping changing the latency under audio)
#   6. UndefinedBehaviorSanitizer tree: the whole DSP and plug-in test suites
# Any failure stops the run with a non-zero exit. The wall-clock and CPU time of every stage are
# printed at the end (also after a failure).
#
# Environment: KELVARIN_BUILD_DIR (default <repo>/build; the sanitizer trees sit next to it with
# the suffixes -tsan and -ubsan), KELVARIN_PLUGINVAL_DIR (where pluginval is built; default under
# ${XDG_CACHE_HOME:-~/.cache}/kelvarin, keyed by the content of tools/pluginval).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARIN_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
# Paths inside the repository enter ccache's hash relative to the build tree, so the Release and
# UndefinedBehaviorSanitizer trees share the objects they compile alike (JUCE's modules).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"

stage_names=()
stage_seconds=()
stage_cpu=()
stage_started=0
stage_cpu_started=0
current_stage=""
clock_ticks="$(getconf CLK_TCK)"

# CPU seconds (user and system) of every finished child of this shell so far.
children_cpu() {
    local stat
    read -r -a stat < "/proc/$$/stat"
    echo $(((stat[15] + stat[16]) / clock_ticks))
}

stage() {
    finish_stage
    current_stage="$1"
    stage_started=$(date +%s)
    stage_cpu_started=$(children_cpu)
    echo "=== $current_stage"
}

finish_stage() {
    if [ -n "$current_stage" ]; then
        stage_names+=("$current_stage")
        stage_seconds+=($(($(date +%s) - stage_started)))
        stage_cpu+=($(($(children_cpu) - stage_cpu_started)))
        current_stage=""
    fi
}

report_times() {
    local status=$?
    if [ -n "$current_stage" ]; then
        finish_stage
        stage_names[-1]="${stage_names[-1]} (FAILED)"
    fi
    echo "=== Stage times: wall clock, CPU (user + system)"
    local total=0 total_cpu=0
    for i in "${!stage_names[@]}"; do
        printf '%6d s %6d s  %s\n' "${stage_seconds[$i]}" "${stage_cpu[$i]}" "${stage_names[$i]}"
        total=$((total + stage_seconds[i]))
        total_cpu=$((total_cpu + stage_cpu[i]))
    done
    printf '%6d s %6d s  total\n' "$total" "$total_cpu"
    exit "$status"
}
trap report_times EXIT

with_display() {
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
}

stage "packages"
bash "$root/tools/install-deps.sh"

stage "Release build"
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVARIN_BUILD_PLUGIN=ON \
    -DKELVARIN_BUILD_TESTS=ON -DKELVARIN_BUILD_BENCH=ON -DKELVARIN_BUILD_HOSTING_TESTS=ON
cmake --build "$build" -j "$jobs"

stage "Release tests"
# One test process at a time: the group-control tests share a per-user table across processes.
# Always under a virtual X server: the editor's mouse and hosting tests need a display, and CI has
# none.
with_display ctest --test-dir "$build" --output-on-failure --timeout 600

stage "pluginval build"
pluginval_key="$(cat "$root/tools/pluginval/build.sh" "$root/tools/pluginval/pluginval-1.0.3-src.tar.gz" |
    sha256sum | cut -c1-12)"
pluginval_dir="${KELVARIN_PLUGINVAL_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvarin/pluginval-1.0.3-$pluginval_key}"
pluginval="$(bash "$root/tools/pluginval/build.sh" "$pluginval_dir")"

# Runs pluginval on one plug-in (a .vst3 path or an LV2 URI) with HOME pointing at a private
# folder whose .lv2 holds the freshly built bundle: JUCE's LV2 host looks only in ~/.lv2 and the
# system folders, and must find neither the user's installed copy nor any other.
validate() {
    local name="$1" target="$2"
    local log="$build/pluginval-$name.log"
    local home="$build/pluginval-home"
    rm -rf "$home"
    mkdir -p "$home/.lv2"
    cp -r "$build/Kelvarin_artefacts/Release/LV2/KELVARIN.lv2" "$home/.lv2/"
    if with_display env HOME="$home" "$pluginval" --strictness-level 10 --validate-in-process \
        --validate "$target" > "$log" 2>&1 && ! grep -q "FAILED" "$log"; then
        echo "pluginval $name: $(grep -c '^Completed tests in' "$log") test groups passed (log: $log)"
    else
        tail -n 60 "$log"
        echo "pluginval $name: FAILED (log: $log)"
        return 1
    fi
}

stage "pluginval VST3"
validate vst3 "$build/Kelvarin_artefacts/Release/VST3/KELVARIN.vst3"

stage "pluginval LV2"
lv2_uri="$(sed -n 's/^<\([^>]*\)>$/\1/p' "$build/Kelvarin_artefacts/Release/LV2/KELVARIN.lv2/manifest.ttl" | head -n 1)"
validate lv2 "$lv2_uri"

# The sanitizer trees build only the test executables they run, never the plug-in wrappers.
sanitizer_tree() {
    local tree="$1"
    shift
    cmake -G Ninja -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" -DKELVARIN_BUILD_PLUGIN=ON \
        -DKELVARIN_BUILD_TESTS=ON -DKELVARIN_BUILD_HOSTING_TESTS=OFF -DKELVARIN_BUILD_BENCH=OFF
    cmake --build "$tree" -j "$jobs" --target kelvarin_dsp_tests kelvarin_plugin_tests
}

stage "ThreadSanitizer build"
tsan_build="${build}-tsan"
sanitizer_tree "$tsan_build" -DKELVARIN_SANITIZE_THREAD=ON

stage "ThreadSanitizer tests"
# Without a single data race report: 64 instances on two audio threads, the registry's own stress
# test, workflow, A/B, paste and state changes during playback (Concurrency.*), and the
# housekeeping reporting latency changes while audio runs.
export TSAN_OPTIONS="halt_on_error=1 abort_on_error=1"
"$tsan_build/tests/kelvarin_dsp_tests" --gtest_filter='RegistryConcurrency*:Registry*'
"$tsan_build/tests/plugin/kelvarin_plugin_tests" --gtest_filter='Concurrency.*:GroupDuckingTest.HostOrder*:LatencyRace.*'
unset TSAN_OPTIONS

stage "UndefinedBehaviorSanitizer build"
ubsan_build="${build}-ubsan"
sanitizer_tree "$ubsan_build" -DKELVARIN_SANITIZE_UNDEFINED=ON

stage "UndefinedBehaviorSanitizer tests"
# Every DSP and plug-in test, hostile inputs and parameter values included; the first finding
# aborts with a stack trace.
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
"$ubsan_build/tests/kelvarin_dsp_tests"
"$ubsan_build/tests/plugin/kelvarin_plugin_tests"
unset UBSAN_OPTIONS

finish_stage
