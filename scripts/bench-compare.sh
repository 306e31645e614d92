#!/usr/bin/env bash
# Builds, then times krav-opt's constant propagation and dead code elimination beside
# LLVM's sccp, instcombine and adce on the same generated programs (bench/compare.py; its options pass
# through, e.g. --sizes 10000,100000 --repeat 5). Prints the table and writes it as CSV.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
exec python3 "$root/bench/compare.py" --build "$BUILD_DIR" "$@"
