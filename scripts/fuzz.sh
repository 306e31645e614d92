#!/usr/bin/env bash
# Runs the fuzzers: the random-IR soundness runner (every registered pass the tester can check, on
# random functions the interpreter runs) and the libFuzzer target on the text parser.
#
#   bash scripts/fuzz.sh [--short] [--seconds T] [--count N] [--seed S] [--skip A,B] [--without F,G]
#                        [random-ir|parse|all]
#
# The long run (default): 10^4 random functions and 10 minutes of parser fuzzing. --short (CI): about a
# minute in all. Findings go to $BUILD_DIR/fuzz-out/ as texts that krav-opt reads (the random-IR
# reports name the command that shows the fault in their first lines); the run then fails.
# KRAV_FUZZ_SKIP names registered passes the random-IR run leaves out (comma-separated), KRAV_FUZZ_WITHOUT
# (or --without) generator features it leaves out (fuzz_random_ir's usage lists them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
fuzzbuild=${FUZZ_BUILD_DIR:-$root/build-fuzz}
count=10000
seconds=0
scramble_seconds=0
parse_seconds=600
seed=${KRAV_FUZZ_SEED:-1}
skip=${KRAV_FUZZ_SKIP:-}
without=${KRAV_FUZZ_WITHOUT:-}
what=all
while [ $# -gt 0 ]; do
    case "$1" in
        --short) seconds=30; scramble_seconds=10; parse_seconds=30 ;;
        --seconds) seconds=$2; scramble_seconds=$2; parse_seconds=$2; shift ;;
        --count) count=$2; shift ;;
        --seed) seed=$2; shift ;;
        --skip) skip=$2; shift ;;
        --without) without=$2; shift ;;
        random-ir|parse|all) what=$1 ;;
        *) echo "usage: scripts/fuzz.sh [--short] [--seconds T] [--count N] [--seed S] [--skip A,B] [--without F,G] [random-ir|parse|all]" >&2; exit 2 ;;
    esac
    shift
done
out=$build/fuzz-out
rc=0

if [ "$what" != parse ]; then
    BUILD_DIR=$build bash "$root/scripts/build.sh"
    mkdir -p "$out/random-ir"
    args=(--count "$count" --seed "$seed" --seconds "$seconds" --mixes 2 --out "$out/random-ir")
    [ -n "$skip" ] && args+=(--skip "$skip")
    [ -n "$without" ] && args+=(--without "$without")
    "$build/fuzz/fuzz_random_ir" "${args[@]}" || rc=1
    # The same passes on scrambled input: node lists and local declarations reordered before each
    # transform.
    mkdir -p "$out/random-ir-scrambled"
    sargs=(--count "$((count / 10 + 1))" --seed "$seed" --seconds "$scramble_seconds" --scramble "$seed"
           --out "$out/random-ir-scrambled")
    [ -n "$skip" ] && sargs+=(--skip "$skip")
    [ -n "$without" ] && sargs+=(--without "$without")
    "$build/fuzz/fuzz_random_ir" "${sargs[@]}" || rc=1
fi

if [ "$what" != random-ir ]; then
    bash "$root/scripts/install-deps.sh"
    launcher=()
    if command -v ccache >/dev/null 2>&1; then
        export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cxx=$(command -v clang++-14 || command -v clang++)
    if [ ! -f "$fuzzbuild/build.ninja" ]; then
        cmake -S "$root" -B "$fuzzbuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
            -DKRAV_LIBFUZZER=ON -DKRAV_BUILD_TESTS=OFF -DKRAV_BUILD_BENCH=OFF "${launcher[@]}"
    fi
    cmake --build "$fuzzbuild" -j "$(nproc)" --target fuzz_parse
    # The IR-text tests are the seed corpus; what the fuzzer adds stays in the build tree.
    corpus=$out/parse-corpus
    mkdir -p "$corpus" "$out/parse"
    cp "$root"/tests/ir/*.tyxo "$root"/tests/ir/Inputs/*.tyxo "$corpus"/
    # Inputs up to 32 KiB nest up to 16,000 levels, far past where the parser's recursion leaves the
    # host stack for new segments; two seeds start there.
    for depth in 4000 16000; do
        python3 - "$depth" > "$corpus/nesting-$depth.tyxo" <<'PY'
import sys
n = int(sys.argv[1])
print("scope s {\n  fcn f(in a: int32, out y: int32) {\n    y = " + "(" * n + "a" + ")" * n + ";\n  }\n}")
PY
    done
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$fuzzbuild/fuzz/fuzz_parse" -max_total_time="$parse_seconds" -timeout=20 -rss_limit_mb=4096 -max_len=32768 \
        -dict="$root/fuzz/tyxo.dict" -artifact_prefix="$out/parse/" -print_final_stats=1 "$corpus" || rc=1
fi
exit $rc
