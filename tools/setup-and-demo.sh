#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for KELVARIN: installs the packages, builds the Release
# plug-ins and the render tool, installs the VST3 into ~/.vst3 and the LV2 into ~/.lv2, and
# renders the built-in demo into demo-out/. Safe to run again: it rebuilds incrementally and
# replaces the installed bundles.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVARIN_BUILD_DIR:-$root/build}"
demo="${KELVARIN_DEMO_DIR:-$root/demo-out}"

bash "$root/tools/install-deps.sh"

cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVARIN_BUILD_PLUGIN=ON
cmake --build "$build" --target Kelvarin_VST3 Kelvarin_LV2 kelvarin-render kelvarin-snapshot -j "$(nproc)"

artefacts="$build/Kelvarin_artefacts/Release"
install_bundle() {
    local bundle="$1" destination="$2"
    mkdir -p "$destination"
    rm -rf "$destination/$(basename "$bundle")"
    cp -R "$bundle" "$destination/"
    echo "installed $destination/$(basename "$bundle")"
}
install_bundle "$artefacts/VST3/KELVARIN.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/KELVARIN.lv2" "$HOME/.lv2"

"$build/tools/kelvarin-render" --plot --out "$demo"
echo "demo stems in $demo/stems, processed tracks, summary and plot.png in $demo"
