#!/usr/bin/env bash
# Builds the public plug-in validator pluginval 1.0.3 (GPLv3; its source, unchanged, is the
# tarball next to this script) against Debian's JUCE 7.0.5 with VST3 and LV2 hosting, and prints
# the binary's path on stdout (everything else goes to stderr).
#
#   bash tools/pluginval/build.sh BUILD_DIR
#
# A second call with the same BUILD_DIR only checks that the binary is there. The packages it
# needs (cmake, ninja-build, g++, juce-modules-source, ladspa-sdk) come from install-deps.sh.
#
# Running it: under a display (xvfb-run -a ...), e.g.
#   pluginval --strictness-level 10 --validate-in-process --validate PATH/TO/Plugin.vst3
#   pluginval --strictness-level 10 --validate-in-process --validate LV2-URI
# JUCE's LV2 host looks for bundles only in ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2
# (LV2_PATH is ignored). Exit code 0 means every test passed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:?usage: build.sh BUILD_DIR}"
binary="$out/build/pluginval_artefacts/Release/pluginval"
if [ -x "$binary" ]; then
    echo "$binary"
    exit 0
fi

rm -rf "$out/src"
mkdir -p "$out/src"
tar -xzf "$here/pluginval-1.0.3-src.tar.gz" -C "$out/src" --strip-components=1
cd "$out/src"
# Debian's JUCE instead of the git submodule; LV2 hosting on; the codecs that Debian's JUCE
# package leaves unlinked off.
sed -i 's|^    add_subdirectory(modules/juce)|    find_package(JUCE CONFIG REQUIRED)|' CMakeLists.txt
sed -i 's|    JUCE_PLUGINHOST_VST3=1|    JUCE_PLUGINHOST_VST3=1\n    JUCE_PLUGINHOST_LV2=1\n    JUCE_USE_FLAC=0\n    JUCE_USE_OGGVORBIS=0|' CMakeLists.txt
# An LV2 URI contains dots: do not turn it into a file path.
sed -i 's|    if (fileOrID.contains ("~") \|\| fileOrID.contains ("."))|    if (! fileOrID.contains ("://") \&\& (fileOrID.contains ("~") \|\| fileOrID.contains (".")))|' Source/CommandLine.cpp
grep -q 'find_package(JUCE CONFIG REQUIRED)' CMakeLists.txt
grep -q 'JUCE_PLUGINHOST_LV2=1' CMakeLists.txt
grep -q 'contains ("://")' Source/CommandLine.cpp

launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -G Ninja -S "$out/src" -B "$out/build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >&2
cmake --build "$out/build" -j "$(nproc)" >&2
test -x "$binary"
echo "$binary"
