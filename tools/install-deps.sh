#!/usr/bin/env bash
# Installs the Debian 12 packages KELVARIN needs to build, test and render. Does nothing when
# they are all present, so it is safe to run any number of times.
set -euo pipefail

# patch: the JUCE client patches; xvfb, xauth: tests under a virtual display; ladspa-sdk: pluginval
# (built by the test command) hosts LADSPA as well.
packages=(cmake ninja-build g++ pkg-config patch juce-modules-source libgtest-dev libbenchmark-dev ccache xvfb xauth
          ladspa-sdk)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
