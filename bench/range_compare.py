#!/usr/bin/env python3
"""The per-function range analysis beside LLVM's lazy value information: bench_range_local writes its
generated function as C (--emit-c=N), which clang compiles (-O0 -emit-llvm -Xclang -disable-O0-optnone,
then mem2reg) for `opt -passes=correlated-propagation -time-passes` (pass time, the verifier left out);
LocalAnalysis (construction, computeRanges, destruction) is timed by bench_range_local on the same
function. The two take turns within each repetition; the medians and their ratio are printed. A second
line times the first analysis of a process (bench_range_local --runs=N,1), which gets its memory fresh from
the system as opt's single run of the pass does; the benchmark's own figure repeats the analysis at 10^3 and
10^4, so those are warm runs, and times a single analysis at 10^5 (a first one, from its own process).

    bench/range_compare.py [--sizes 10000,100000] [--repeat 3] [--build DIR] [--ref BENCH] [--managed]

--ref times a second bench_range_local (a copy made before a change) in the same turns.
"""
import argparse
import re
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare import find_tool, llvm_seconds, run  # noqa: E402


MANAGED = "BM_LocalAnalysisManaged/%d/0"
UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def bench_seconds(bench, n, name="BM_LocalAnalysis/%d", optional=False):
    """Wall time of one analysis from the benchmark's console line (its reporter prints the growth too);
    None for a case the benchmark does not have when optional."""
    case = name % n
    # A size timed a fixed number of times is named with its count (".../iterations:1").
    out = run([bench, "--benchmark_filter=%s(/iterations:[0-9]+)?$" % case, "--benchmark_color=false"]).stdout
    for line in re.sub(r"\x1b\[[0-9;]*m", "", out).splitlines():
        m = re.match(r"^%s(/iterations:[0-9]+)?\s+([0-9.]+) (ns|us|ms|s)\s" % re.escape(case), line)
        if m:
            return float(m.group(2)) * UNITS[m.group(3)]
    if optional:
        return None
    sys.exit("range_compare: no time for %d statements in:\n%s" % (n, out))


def first_run_seconds(bench, n):
    """Wall time of the first analysis in a process that has just parsed the function."""
    out = run([bench, "--runs=%d,1" % n]).stdout
    m = re.search(r"^run 1: ([0-9.]+) ms", out, re.M)
    if not m:
        sys.exit("range_compare: no first run for %d statements in:\n%s" % (n, out))
    return float(m.group(1)) * 1e-3


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="10000,100000")
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    p.add_argument("--ref", default=None)
    p.add_argument("--managed", action="store_true",
                   help="also time the analysis under an analysis manager that holds the alias result an "
                        "earlier analysis of the function left (a range pass after another)")
    a = p.parse_args()
    bench = os.path.join(a.build, "bench", "bench_range_local")
    clang = find_tool(["clang-14", "/usr/lib/llvm-14/bin/clang", "clang"])
    opt = find_tool(["opt-14", "/usr/lib/llvm-14/bin/opt", "opt"])
    print("load: %.1f %.1f %.1f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as work:
        for n in [int(s) for s in a.sizes.split(",")]:
            c, o0, ll = (os.path.join(work, "f%d.%s" % (n, e)) for e in ("c", "O0.ll", "ll"))
            with open(c, "w") as f:
                f.write(run([bench, "--emit-c=%d" % n]).stdout)
            run([clang, "-O0", "-emit-llvm", "-S", "-Xclang", "-disable-O0-optnone", c, "-o", o0])
            run([opt, "-S", "-passes=mem2reg", o0, "-o", ll])
            times = {"llvm": [], "krav": [], "ref": [], "managed": [], "refmanaged": [], "first": [],
                     "reffirst": []}
            for _ in range(a.repeat):
                r = run([opt, "-disable-output", "-passes=correlated-propagation", "-time-passes", ll])
                times["llvm"].append(llvm_seconds(r.stderr))
                times["krav"].append(bench_seconds(bench, n))
                times["first"].append(first_run_seconds(bench, n))
                if a.ref:
                    times["ref"].append(bench_seconds(a.ref, n))
                    times["reffirst"].append(first_run_seconds(a.ref, n))
                # The managed case exists for some sizes only: the others are shown without it.
                if a.managed:
                    times["managed"].append(bench_seconds(bench, n, MANAGED, optional=True))
                    if a.ref:
                        times["refmanaged"].append(bench_seconds(a.ref, n, MANAGED, optional=True))
            m = {k: statistics.median(v) for k, v in times.items() if v and None not in v}
            line = "%7d statements: LLVM %.4f s, LocalAnalysis %.4f s, ratio %.2fx" % (n, m["llvm"], m["krav"],
                                                                                  m["krav"] / m["llvm"])
            if a.ref:
                line += "; before %.4f s (%.2fx LLVM), now/before %.2f" % (m["ref"], m["ref"] / m["llvm"],
                                                                        m["krav"] / m["ref"])
            if "managed" in m:
                line += "; managed %.4f s (%.2fx LLVM)" % (m["managed"], m["managed"] / m["llvm"])
                if "refmanaged" in m:
                    line += ", before %.4f s, now/before %.2f" % (m["refmanaged"], m["managed"] / m["refmanaged"])
            print(line)
            line = "%7s             first analysis of a process %.4f s, ratio %.2fx" % ("", m["first"],
                                                                                   m["first"] / m["llvm"])
            if a.ref:
                line += "; before %.4f s (%.2fx LLVM), now/before %.2f" % (m["reffirst"], m["reffirst"] / m["llvm"],
                                                                        m["first"] / m["reffirst"])
            print(line)


if __name__ == "__main__":
    main()
