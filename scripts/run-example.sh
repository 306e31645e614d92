#!/usr/bin/env bash
# Builds the tree and runs the command-line tool on the bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" >/dev/null
"$build/tools/krav-opt/krav-opt" "$@"
