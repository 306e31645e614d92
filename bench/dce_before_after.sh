#!/usr/bin/env bash
# Times dead code elimination in two builds of krav-opt on the same generated programs: the pipeline
# ConstantFoldUD,DeadCodeElimination on the mixed program (10^6 statements in functions of 1000) and
# on one function of 3*10^5 statements, three runs each, alternating, and checks that both print the
# same result. A copy of krav-opt made before a change is the reference.
#
#     bench/dce_before_after.sh REF_KRAV_OPT NEW_KRAV_OPT
set -euo pipefail
ref=$1
new=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen.py" --stmts 1000000 --ir "$work/mixed.tyxo" --c "$work/mixed.c" > /dev/null 2>&1
python3 "$here/gen.py" --stmts 300000 --fcn-stmts 300000 --ir "$work/one.tyxo" --c "$work/one.c" > /dev/null 2>&1
dce() { # krav-opt program output -> seconds of the DCE phase
    "$1" "$2" -passes=ConstantFoldUD,DeadCodeElimination --time-passes -o "$3" 2>&1 |
        sed -n 's/^scope .* phase DeadCodeElimination took: \([0-9.]*\) seconds$/\1/p'
}
for prog in mixed one; do
    r=0 n=0
    for run in 1 2 3; do
        r=$(echo "$r + $(dce "$ref" "$work/$prog.tyxo" "$work/ref.out")" | bc -l)
        n=$(echo "$n + $(dce "$new" "$work/$prog.tyxo" "$work/new.out")" | bc -l)
        cmp -s "$work/ref.out" "$work/new.out" || { echo "$prog: the two builds print different results"; exit 1; }
    done
    printf '%s: DCE reference %.3f s, new %.3f s, new/reference %.2f\n' "$prog" "$(echo "$r / 3" | bc -l)" \
        "$(echo "$n / 3" | bc -l)" "$(echo "$n / $r" | bc -l)"
done
