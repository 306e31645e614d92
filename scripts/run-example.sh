#!/usr/bin/env bash
# Builds the tree and runs the command-line tool. With no arguments it runs the constant folder on the
# bundled example, prints the IR after it and then, as comments, the lines the pass changed; any
# arguments go to krav-opt as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" >/dev/null
krav="$build/tools/krav-opt/krav-opt"
if [ $# -gt 0 ]; then
    exec "$krav" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$krav" > "$work/before.tyxo"
"$krav" -passes=ConstantFold > "$work/after.tyxo"
cat "$work/after.tyxo"
echo "// ConstantFold changed these lines of the bundled example (tools/krav-opt/example.tyxo):"
# diff exits 1 when the texts differ, which is what is expected here.
diff --old-line-format='//   was: %L' --new-line-format='//   now: %L' --unchanged-line-format='' \
    "$work/before.tyxo" "$work/after.tyxo" || [ $? -eq 1 ]
