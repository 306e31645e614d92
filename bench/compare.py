#!/usr/bin/env python3
"""Side by side with LLVM: the same generated program (bench/gen.py) goes through krav-opt's constant
folding through variables and dead code elimination as IR text, and through LLVM's
`opt -passes=sccp,instcombine,adce` as C compiled with `clang -O0 -emit-llvm -Xclang
-disable-O0-optnone` and `opt -passes=mem2reg`. Only the passes are timed, on both sides: krav-opt's
--time-passes lines and opt's -time-passes report (the verifier left out); parsing and printing are not.
The floor is bench_compare_walk, a walk over every node of every function timed the same way.

Equal time means little without equal work, so each side's result is counted the same way: the binary
arithmetic and logic operations left (+ - * / % & | ^ << >> >>> in the IR text; add, sub, mul, the
divisions and remainders, the shifts, and, or, xor in LLVM's output), with each loop's step counted as
the add it is (a `for` header in the IR text, the counter's add in LLVM's). Comparisons are left out on
both sides. The default pipeline is the cheapest of krav-opt's found that leaves no more operations
than LLVM (or the fewest); --ops-each-pass also counts what is left after each of its passes.

Each measurement is one process run; the three tools take turns within each repetition so that a change
in the machine's speed touches them alike, and the median of the repetitions is reported. The table
goes to standard output and, as CSV, to --csv.

    bench/compare.py [--sizes 10000,100000,1000000] [--repeat 3] [--passes A,B,C] [--shape S] [--build DIR]

SSA construction beside mem2reg: --passes EnterSSA --llvm-passes mem2reg --llvm-input O0.
"""
import argparse
import csv
import os
import re
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The cheapest list found that comes to LLVM's count: constant propagation through variables, the dead
# code out before the folding (which then walks half the statements), single-use folding so that the
# peephole rules see combined constants, the CFG shrunk over value ranges, and a second round for what
# the shrinking made constant. ConstantFoldUD,DeadCodeElimination alone leaves about 10% more. The
# folding in two passes leaves a few more than the full one (10^5: 12) at less cost; without the second
# ConstantFoldUD or the second PeepholeCore the list leaves more than LLVM at other seeds of gen.py.
WANTED_PASSES = ["ConstantFoldUD", "DeadCodeElimination", "ExpressionFoldingSingleUseTwoPasses", "PeepholeCore",
                 "ShrinkCfg", "ConstantFoldUD", "PeepholeCore", "DeadCodeElimination"]


def find_tool(names):
    for n in names:
        p = shutil.which(n) or (n if os.path.isabs(n) and os.access(n, os.X_OK) else None)
        if p:
            return p
    sys.exit("compare: none of %s found (scripts/install-deps.sh installs them)" % ", ".join(names))


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if r.returncode != 0:
        sys.exit("compare: %s failed (%d):\n%s" % (" ".join(cmd), r.returncode, r.stderr[-4000:]))
    return r


def registered(krav_opt):
    """The driver's registered names: {name: "fcn" | "scope"}."""
    out = run([krav_opt, "--list-passes"]).stdout
    kinds = {}
    for line in out.splitlines():
        kind, _, name = line.partition(" ")
        if kind == "krav-opt":  # the tool's own passes: "krav-opt fcn NAME"
            kind, _, name = name.partition(" ")
        kinds[name] = kind
    return kinds


KRAV_LINE = re.compile(r"^(fcn|scope) .* phase (\S+) took: ([0-9.eE+-]+) seconds$")


def krav_seconds(stderr, kinds):
    """Seconds per pass: the per-function lines of function passes, the scope lines of scope passes
    (a function pass also reports its whole scope, which would count it twice)."""
    per_pass = {}
    for line in stderr.splitlines():
        m = KRAV_LINE.match(line)
        if m and kinds.get(m.group(2), m.group(1)) == m.group(1):
            per_pass[m.group(2)] = per_pass.get(m.group(2), 0.0) + float(m.group(3))
    return per_pass


def krav_seconds_in_order(stderr, kinds, passes):
    """Seconds of each pass of the list, in its order: a pass named twice gets two figures. The passes run
    one after another over the program, and each ends with its scope line (a function pass too), so the
    lines up to that one belong to that occurrence."""
    seconds = [0.0] * len(passes)
    k, closed = 0, False
    for line in stderr.splitlines():
        m = KRAV_LINE.match(line)
        if not m:
            continue
        name = m.group(2)
        if closed or k >= len(passes) or passes[k] != name:
            start = k + 1 if closed else k
            nxt = [j for j in range(start, len(passes)) if passes[j] == name]
            if not nxt:
                continue
            k, closed = nxt[0], False
        if kinds.get(name, m.group(1)) == m.group(1):
            seconds[k] += float(m.group(3))
        if m.group(1) == "scope":
            closed = True
    return seconds


LLVM_COLUMNS = ["User Time", "System Time", "User+System", "Wall Time"]
LLVM_TIME = r"([0-9.]+) \(\s*[0-9.]+%\)\s+"


def llvm_seconds(stderr, column=3):
    """Sum of one time column (0 user, 1 system, 2 user+system, 3 wall) of the pass execution report,
    verifier and total left out. A column whose times are all zero (the system time of a short run) is
    left out of the report: the columns are found by their headings, and a missing one sums to 0."""
    total = 0.0
    in_report = False
    heads = None
    for line in stderr.splitlines():
        if "Pass execution timing report" in line:
            in_report = True
            continue
        if not in_report:
            continue
        if heads is None:
            if "--- Name ---" in line:
                heads = re.findall(r"User\+System|User Time|System Time|Wall Time", line)
            continue
        if line.startswith("==="):
            break
        if LLVM_COLUMNS[column] not in heads:
            continue
        m = re.match(r"^\s*" + LLVM_TIME * len(heads) + r"(\S+)", line)
        name = m.group(len(heads) + 1) if m else None
        if name and name != "Total" and not name.startswith("Verifier"):
            total += float(m.group(1 + heads.index(LLVM_COLUMNS[column])))
    return total


# A binary operator of the IR text stands between spaces; comparisons are not among these.
KRAV_BINOP = re.compile(r"(?<= )(?:\+|-|\*|/|%|&|\||\^|<<|>>>|>>)(?= )")
LLVM_BINOP = re.compile(r"^\s*%\S+ = (?:add|sub|mul|udiv|sdiv|urem|srem|shl|lshr|ashr|and|or|xor|"
                        r"fadd|fsub|fmul|fdiv|frem) ")


def krav_ops(path):
    """(operations, loops) of krav-opt's output: each for loop adds its step."""
    ops = loops = 0
    with open(path) as f:
        for line in f:
            ops += len(KRAV_BINOP.findall(line))
            if line.lstrip().startswith("for ("):
                loops += 1
    return ops + loops, loops


def llvm_ops(path):
    """(operations, loops) of opt's output: a loop's step is already one of its adds."""
    ops = loops = 0
    with open(path) as f:
        for line in f:
            if LLVM_BINOP.match(line):
                ops += 1
            elif "!llvm.loop" in line and line.lstrip().startswith("br "):
                loops += 1
    return ops, loops


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="10000,100000,1000000", help="statement counts")
    p.add_argument("--fcn-stmts", type=int, default=1000, help="statements per function")
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--passes", default=None, help="krav-opt passes (default: %s, those registered)"
                   % ",".join(WANTED_PASSES))
    p.add_argument("--llvm-passes", default="sccp,instcombine,adce")
    p.add_argument("--llvm-input", default="mem2reg", choices=["mem2reg", "O0"],
                   help="what opt's timed passes read: the program after mem2reg, or clang's -O0 output "
                   "(to time mem2reg itself)")
    p.add_argument("--build", default=os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
    p.add_argument("--work", default=None, help="directory for the generated programs (default BUILD/bench-compare)")
    p.add_argument("--csv", default=None, help="CSV to write (default WORK/compare.csv)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--ops-each-pass", action="store_true",
                   help="also count the operations left after each pass of the list (untimed runs)")
    p.add_argument("--shape", default="mixed", help="program shape of gen.py: mixed, fcns (many small "
                   "functions) or nest (nested while loops)")
    a = p.parse_args()

    krav_opt = os.path.join(a.build, "tools", "krav-opt", "krav-opt")
    walk = os.path.join(a.build, "bench", "bench_compare_walk")
    for t in (krav_opt, walk):
        if not os.access(t, os.X_OK):
            sys.exit("compare: %s is not built (run scripts/bench-compare.sh)" % t)
    clang = find_tool(["clang-14", "/usr/lib/llvm-14/bin/clang", "clang"])
    opt = find_tool(["opt-14", "/usr/lib/llvm-14/bin/opt", "opt"])
    work = a.work or os.path.join(a.build, "bench-compare")
    os.makedirs(work, exist_ok=True)
    csv_path = a.csv or os.path.join(work, "compare.csv")

    kinds = registered(krav_opt)
    if a.passes:
        passes = a.passes.split(",")
        unknown = [n for n in passes if n not in kinds]
        if unknown:
            sys.exit("compare: not registered: %s" % ", ".join(unknown))
    else:
        passes = [n for n in WANTED_PASSES if n in kinds]
        missing = [n for n in WANTED_PASSES if n not in kinds]
        if missing:
            print("compare: not registered, left out: %s" % ", ".join(missing), file=sys.stderr)

    # A pass named again gets its own column: "PeepholeCore#2".
    labels = ["%s#%d" % (name, passes[:i].count(name) + 1) if name in passes[:i] else name
              for i, name in enumerate(passes)]
    rows = []
    for n in [int(s) for s in a.sizes.split(",")]:
        stem = os.path.join(work, "gen%d" % n if a.shape == "mixed" else "gen-%s%d" % (a.shape, n))
        ir, c, ll, m2r = stem + ".tyxo", stem + ".c", stem + ".ll", stem + ".mem2reg.ll"
        print("compare: %d statements: generating and compiling" % n, file=sys.stderr)
        run([sys.executable, os.path.join(HERE, "gen.py"), "--stmts", str(n), "--fcn-stmts", str(a.fcn_stmts),
             "--seed", str(a.seed), "--shape", a.shape, "--ir", ir, "--c", c])
        run([clang, "-O0", "-emit-llvm", "-Xclang", "-disable-O0-optnone", "-w", "-S", c, "-o", ll])
        run([opt, "-passes=mem2reg", "-S", ll, "-o", m2r])
        # The results, counted once outside the timed runs.
        krav_out, llvm_out = os.path.join(work, "gen%d.out.tyxo" % n), os.path.join(work, "gen%d.out.ll" % n)
        run([krav_opt, ir, "-passes=" + ",".join(passes), "-o", krav_out])
        llvm_in = m2r if a.llvm_input == "mem2reg" else ll
        run([opt, "-passes=" + a.llvm_passes, "-S", llvm_in, "-o", llvm_out])
        (kops, kloops), (lops, lloops) = krav_ops(krav_out), llvm_ops(llvm_out)
        # Operations left after each pass of the list (untimed): what each pass takes away.
        after = []
        if a.ops_each_pass:
            for i in range(1, len(passes)):
                run([krav_opt, ir, "-passes=" + ",".join(passes[:i]), "-o", krav_out])
                after.append(krav_ops(krav_out)[0])
            after.append(kops)
        krav, llvm, floor, split = [], [], [], [[] for _ in passes]
        for r in range(a.repeat):
            print("compare: %d statements: run %d of %d" % (n, r + 1, a.repeat), file=sys.stderr)
            res = run([krav_opt, ir, "-passes=" + ",".join(passes), "--time-passes", "-o", os.devnull])
            per_pass = krav_seconds(res.stderr, kinds)
            krav.append(sum(per_pass.values()))
            for i, secs in enumerate(krav_seconds_in_order(res.stderr, kinds, passes)):
                split[i].append(secs)
            res = run([opt, "-passes=" + a.llvm_passes, "-time-passes", "-disable-output", llvm_in])
            llvm.append(llvm_seconds(res.stderr))
            res = run([walk, ir])
            floor.append(sum(krav_seconds(res.stderr, {"Walk": "fcn"}).values()))
        k, l, w = statistics.median(krav), statistics.median(llvm), statistics.median(floor)
        rows.append({"statements": n, "krav_s": k, "llvm_s": l, "krav_over_llvm": k / l if l else float("inf"),
                     "walk_s": w, "krav_over_walk": k / w if w else float("inf"),
                     "krav_ops": kops, "llvm_ops": lops, "krav_loops": kloops, "llvm_loops": lloops,
                     **{label + "_s": statistics.median(split[i]) for i, label in enumerate(labels)},
                     **{label + "_ops": after[i] for i, label in enumerate(labels) if after}})

    base = rows[0]
    for row in rows:
        # Time per statement relative to the smallest size: 1.0 is linear growth.
        row["growth"] = (row["krav_s"] / row["statements"]) / (base["krav_s"] / base["statements"])
        row["llvm_growth"] = (row["llvm_s"] / row["statements"]) / (base["llvm_s"] / base["statements"])

    print("krav-opt -passes=%s  vs  opt -passes=%s  (pass time only, median of %d)"
          % (",".join(passes), a.llvm_passes, a.repeat))
    head = "%10s %11s %10s %11s %10s %10s %11s %10s %12s %12s" % (
        "statements", "krav s", "krav ops", "llvm s", "llvm ops", "krav/llvm", "walk s", "krav/walk", "krav growth",
        "llvm growth")
    print(head)
    print("-" * len(head))
    for row in rows:
        print("%10d %11.4f %10d %11.4f %10d %9.2fx %11.4f %9.2fx %11.2fx %11.2fx" % (
            row["statements"], row["krav_s"], row["krav_ops"], row["llvm_s"], row["llvm_ops"], row["krav_over_llvm"],
            row["walk_s"], row["krav_over_walk"], row["growth"], row["llvm_growth"]))
    print("ops: binary operations left, loop steps included (loops left: %s)" % "; ".join(
        "%d: krav %d, llvm %d" % (row["statements"], row["krav_loops"], row["llvm_loops"]) for row in rows))
    print("per pass (krav s%s): " % (", ops left after it" if a.ops_each_pass else "") + "; ".join(
        "%d: %s" % (row["statements"], ", ".join(
            "%s %.4f" % (label, row[label + "_s"]) + (" %d" % row[label + "_ops"] if a.ops_each_pass else "")
            for label in labels))
        for row in rows))
    with open(csv_path, "w", newline="") as f:
        wr = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
        wr.writeheader()
        wr.writerows(rows)
    print("csv: %s" % csv_path)


if __name__ == "__main__":
    main()
