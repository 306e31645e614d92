#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when something is missing. clang, llvm-14 and
# libclang-rt-14-dev serve the benchmark beside LLVM (clang, opt) and the fuzzers (libFuzzer).
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in g++ cmake ninja-build libboost-dev libboost-regex-dev libboost-filesystem-dev \
         libboost-iostreams-dev libboost-system-dev libgtest-dev libgmock-dev \
         libbenchmark-dev llvm-14-tools ccache python3 clang llvm-14 libclang-rt-14-dev; do
    have_pkg "$p" || need+=("$p")
done
if [ ${#need[@]} -eq 0 ]; then
    exit 0
fi
echo "installing: ${need[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
