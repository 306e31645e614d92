#!/usr/bin/env bash
# Builds the tree and runs the command-line tool. With no arguments it runs the constant folder on the
# bundled example and prints the IR after it; any arguments go to krav-opt as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" >/dev/null
if [ $# -eq 0 ]; then
    set -- -passes=ConstantFold
fi
"$build/tools/krav-opt/krav-opt" "$@"
