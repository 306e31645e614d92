#!/usr/bin/env python3
"""Speed work changes no output: runs two krav-opt builds over the same inputs and requires the same
printed IR, messages and exit code from both. The inputs are generated programs (bench/gen.py, every
shape, a few seeds) and the IR-text tests (tests/ir); each goes through every registered pass alone and
through the pipelines that bench/compare.py times.

    bench/same_output.py REF_KRAV_OPT NEW_KRAV_OPT [--stmts 20000] [--seeds 1,2,3] [--random 200] [--work DIR]
                          [--passes 'A,B;C']

--random N adds the first N functions of the random-IR runner (build/fuzz/fuzz_random_ir --print S).

A reference build is a copy of krav-opt made before the change (cp build/tools/krav-opt/krav-opt ...).
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PIPELINES = ["ConstantFoldUD,DeadCodeElimination", "ConstantFoldUD,ConstantFold,CopyPropagation,DeadCodeElimination",
             "ConstantFold,CopyPropagation,DeadCodeElimination",
             "ConstantFoldUD,DeadCodeElimination,ExpressionFoldingSingleUse,PeepholeCore,ShrinkCfg,ConstantFoldUD,"
             "PeepholeCore,DeadCodeElimination",
             "ConstantFoldUD,DeadCodeElimination,ExpressionFoldingSingleUseTwoPasses,PeepholeCore,ShrinkCfg,"
             "ConstantFoldUD,PeepholeCore,DeadCodeElimination"]


# Some reports print objects' addresses, which differ from run to run.
ADDRESS = re.compile(rb"0x[0-9a-f]{6,}")


CONTEXT_PASSES = {"ReportGlobalRangesEqual"}
CONTEXT_STMTS = 5000


def run(tool, path, passes):
    r = subprocess.run([tool, path, "-passes=" + passes], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.returncode, ADDRESS.sub(b"0x?", r.stdout), ADDRESS.sub(b"0x?", r.stderr)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("ref")
    p.add_argument("new")
    p.add_argument("--stmts", type=int, default=20000)
    p.add_argument("--seeds", default="1,2,3")
    p.add_argument("--work", default=None)
    p.add_argument("--random", type=int, default=200)
    p.add_argument("--fuzz", default=os.path.join(ROOT, "build", "fuzz", "fuzz_random_ir"))
    p.add_argument("--passes", default=None,
                   help="pass lists to run, ';' between lists (default: every pass alone and the pipelines)")
    a = p.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="same-output-")
    os.makedirs(work, exist_ok=True)

    inputs = []
    # Passes whose cost grows with the calling contexts of the whole program get the mixed programs at
    # a smaller size only: ReportGlobalRangesEqual takes 1.5 GB at 10^4 statements and over 12 GB at
    # 2x10^4, and a few such runs side by side exhaust the machine.
    small = {}
    gen_help = subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), "--help"], stdout=subprocess.PIPE,
                              text=True).stdout
    shapes = ["mixed"] + [s for s in ("fcns", "nest") if s in gen_help]
    for shape in shapes:
        for seed in a.seeds.split(","):
            path = os.path.join(work, "gen-%s-%s.tyxo" % (shape, seed))
            # Deep nests stay small: some passes are still slow on them.
            n = min(a.stmts, 900) if shape == "nest" else a.stmts
            cmd = [sys.executable, os.path.join(HERE, "gen.py"), "--stmts", str(n), "--seed", seed,
                   "--ir", path, "--c", os.devnull]
            if shape != "mixed":
                cmd += ["--shape", shape]
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            inputs.append(path)
            if shape == "mixed" and n > CONTEXT_STMTS:
                spath = os.path.join(work, "gen-%s-%s-small.tyxo" % (shape, seed))
                cmd[cmd.index("--stmts") + 1] = str(CONTEXT_STMTS)
                cmd[cmd.index("--ir") + 1] = spath
                subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                small[path] = spath
    inputs += sorted(glob.glob(os.path.join(ROOT, "tests", "ir", "*.tyxo")))
    for seed in range(1, a.random + 1 if os.access(a.fuzz, os.X_OK) else 1):
        path = os.path.join(work, "random-%d.tyxo" % seed)
        with open(path, "w") as f:
            subprocess.run([a.fuzz, "--print", str(seed)], stdout=f, stderr=subprocess.DEVNULL, check=True)
        inputs.append(path)

    listed = subprocess.run([a.new, "--list-passes"], stdout=subprocess.PIPE, text=True, check=True).stdout
    # A line is "[krav-opt] fcn|scope NAME": the name is its last word.
    passes = [line.split()[-1] for line in listed.splitlines() if " " in line] + PIPELINES
    if a.passes:
        passes = [ps for ps in a.passes.split(";") if ps]

    differ = 0
    runs = 0
    for path in inputs:
        for ps in passes:
            p_in = path
            if path in small and any(x in CONTEXT_PASSES for x in ps.split(",")):
                p_in = small[path]
            runs += 1
            if run(a.ref, p_in, ps) != run(a.new, p_in, ps):
                differ += 1
                print("differs: %s -passes=%s" % (p_in, ps))
    print("same_output: %d runs, %d differ" % (runs, differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
