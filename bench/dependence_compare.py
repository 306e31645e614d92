#!/usr/bin/env python3
"""Dependences of every pair of references of generated loop nests, beside LLVM's dependence analysis.

The program is written twice, as IR text and as C: one function per nest, nests of depth 1 to 3 (each
function a nest of the depth given, cycling 1, 2, 3), each holding five statements that write one
element of the nest's array and read another, with subscripts that are the loop indices shifted by
small constants (so the pairs meet the strong, weak-zero and ZIV tests, some independent, some not).
krav-opt's ReportDependences asks the dependence analyzer about every two references of the same array
in each function and prints the records; LLVM 14's `opt -passes='print<da>'` does the same on the C
(compiled with `clang -O0 -emit-llvm -Xclang -disable-O0-optnone`, then `mem2reg`). Only pass time is
counted on both sides (--time-passes / -time-passes, the verifier left out), which on both sides
includes the analyses the query stands on (loops, references / scalar evolution) and the printing.
The table gives the time per pair on each side and their ratio, for each size, from one run each.
LLVM's printer writes to an unbuffered stream, a system call per piece of text, so its wall time holds
much system time; the last column compares with LLVM's user time alone, which leaves that out (and
so favours LLVM, whose analyses' own system time goes too).

    bench/dependence_compare.py [--sizes 100,1000,10000] [--build DIR] [--keep DIR]
"""
import argparse
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare import find_tool, llvm_seconds, krav_seconds, run  # noqa: E402

PER_NEST = 5  # statements; each a write and a read, so 10 references
DIM = 40
IDX = ["i", "j", "k"]


def subscripts(depth, stmt, write):
    """Shifted loop indices; the last position also varies with the statement."""
    subs = []
    for d in range(depth):
        shift = (stmt * 3 + d + (0 if write else 1)) % 4
        if d == depth - 1 and stmt % 5 == 4 and not write:
            subs.append(("", str(1 + stmt % 7)))  # a constant: weak-zero
        else:
            subs.append((IDX[d], str(shift)))
    return subs


def generate(n_refs):
    nests = max(1, n_refs // (2 * PER_NEST))
    ir = ["scope b {"]
    c = []
    for f in range(nests):
        depth = f % 3 + 1
        dims = ", ".join([str(DIM)] * depth)
        c_dims = "".join("[%d]" % DIM for _ in range(depth))
        c.append("int A%d%s;" % (f, c_dims))
        ir.append("  fcn f%d(in x: int32, out y: int32) {" % f)
        ir.append("    local A: matrix<int32, %s>;" % dims)
        for d in range(depth):
            ir.append("    local %s: int32;" % IDX[d])
        c.append("void f%d(void) {" % f)
        c.append("  int %s;" % ", ".join(IDX[:depth]))
        ir_body, c_body = [], []
        for s in range(PER_NEST):
            w = subscripts(depth, s, True)
            r = subscripts(depth, s, False)

            def ir_sub(p):
                return p[1] if not p[0] else "%s + %s" % p

            def c_sub(p):
                return "[%s]" % ir_sub(p)
            ir_body.append("*matref<ptr<int32>>(&A, %s) = matval<int32>(A, %s) + 1;"
                           % (", ".join(ir_sub(p) for p in w), ", ".join(ir_sub(p) for p in r)))
            c_body.append("A%d%s = A%d%s + 1;" % (f, "".join(c_sub(p) for p in w), f, "".join(c_sub(p) for p in r)))
        ir_text, c_text = "", ""
        for d in range(depth):
            ir.append("    " * (d + 1) + "for (%s = 1 : 1 : 30) {" % IDX[d])
            c.append("  " * (d + 1) + "for (%s = 1; %s <= 30; %s += 1) {" % (IDX[d], IDX[d], IDX[d]))
        for line in ir_body:
            ir.append("    " * (depth + 1) + line)
        for line in c_body:
            c.append("  " * (depth + 1) + line)
        for d in reversed(range(depth)):
            ir.append("    " * (d + 1) + "}")
            c.append("  " * (d + 1) + "}")
        ir.append("    y = x;")
        ir.append("  }")
        c.append("}")
    ir.append("}")
    return "\n".join(ir) + "\n", "\n".join(c) + "\n", nests


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="100,1000,10000", help="references in the program")
    p.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    p.add_argument("--keep", default=None, help="directory for the generated files (default: a temporary one)")
    a = p.parse_args()
    krav_opt = os.path.join(a.build, "tools", "krav-opt", "krav-opt")
    if not os.access(krav_opt, os.X_OK):
        sys.exit("dependence_compare: build krav-opt first (%s)" % krav_opt)
    clang = find_tool(["clang-14", "/usr/lib/llvm-14/bin/clang", "clang"])
    opt = find_tool(["opt-14", "/usr/lib/llvm-14/bin/opt", "opt"])
    work = a.keep or tempfile.mkdtemp(prefix="depcmp")
    os.makedirs(work, exist_ok=True)
    print("%8s %8s %10s %12s %10s %10s %12s %8s %12s" % ("refs", "pairs", "krav s", "krav us/pair", "llvm pairs",
                                                          "llvm s", "llvm us/pair", "ratio", "ratio (user)"))
    for size in [int(s) for s in a.sizes.split(",")]:
        ir, c, _ = generate(size)
        irp, cp = os.path.join(work, "d%d.tyxo" % size), os.path.join(work, "d%d.c" % size)
        ll, m2r = os.path.join(work, "d%d.ll" % size), os.path.join(work, "d%d.m2r.ll" % size)
        with open(irp, "w") as f:
            f.write(ir)
        with open(cp, "w") as f:
            f.write(c)
        run([clang, "-O0", "-emit-llvm", "-Xclang", "-disable-O0-optnone", "-S", cp, "-o", ll])
        run([opt, "-passes=mem2reg", "-S", ll, "-o", m2r])
        k = run([krav_opt, irp, "-passes=ReportDependences", "--time-passes", "-o", os.devnull])
        krav_s = krav_seconds(k.stderr, {"ReportDependences": "fcn"}).get("ReportDependences", 0.0)
        krav_pairs = k.stderr.count(" ~ ")
        l = run([opt, "-passes=print<da>", "-time-passes", "-disable-output", m2r])
        llvm_s = llvm_seconds(l.stderr)
        llvm_user = llvm_seconds(l.stderr, 0)
        llvm_pairs = len(re.findall(r"^Src:", l.stderr, re.M))
        kp = krav_s / max(krav_pairs, 1) * 1e6
        lp = llvm_s / max(llvm_pairs, 1) * 1e6
        lu = llvm_user / max(llvm_pairs, 1) * 1e6
        print("%8d %8d %10.4f %12.3f %10d %10.4f %12.3f %7.2fx %11.2fx" % (
            size, krav_pairs, krav_s, kp, llvm_pairs, llvm_s, lp, kp / lp if lp else float("nan"),
            kp / lu if lu else float("nan")))


if __name__ == "__main__":
    main()
