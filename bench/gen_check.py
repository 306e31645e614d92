#!/usr/bin/env python3
"""Checks that bench/gen.py writes the same program twice: compiles the C, runs every function on a
few inputs, interprets the IR text's functions with krav-opt --run on the same inputs and compares.

    bench/gen_check.py KRAV_OPT [CC]
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
INPUTS = [(0, 0), (5, 7), (4294967295, 3), (123456789, 987654321)]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    krav_opt, cc = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "cc"
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        cases = [(str(seed), ["--stmts", "600", "--fcn-stmts", "150", "--seed", str(seed)]) for seed in (1, 2, 3)]
        cases += [("fcns", ["--shape", "fcns", "--stmts", "20"]), ("nest", ["--shape", "nest", "--stmts", "60"])]
        for seed, args in cases:
            ir, c, exe = (os.path.join(tmp, "g%s.%s" % (seed, x)) for x in ("tyxo", "c", "exe"))
            subprocess.run([sys.executable, os.path.join(HERE, "gen.py")] + args + ["--ir", ir, "--c", c],
                           check=True, stderr=subprocess.DEVNULL)
            names = [l.split()[1].split("(")[0] for l in open(c) if l.startswith("unsigned f")]
            with open(c, "a") as f:
                f.write("#include <stdio.h>\nint main(void) {\n")
                for n in names:
                    for a, b in INPUTS:
                        f.write('  printf("%s(%d, %d) = %%u\\n", %s(%uu, %uu));\n' % (n, a, b, n, a, b))
                f.write("  return 0;\n}\n")
            subprocess.run([cc, "-w", "-O1", "-o", exe, c], check=True)
            want = subprocess.run([exe], check=True, stdout=subprocess.PIPE, text=True).stdout.splitlines()
            runs = ["--run=%s(%d, %d)" % (n, a, b) for n in names for a, b in INPUTS]
            got = subprocess.run([krav_opt, ir] + runs, check=True, stdout=subprocess.PIPE, text=True).stdout.splitlines()
            for w, g in zip(want, got):
                if w != g:
                    print("%s: C says %s, the IR says %s" % (seed, w, g))
                    failures += 1
            if len(want) != len(got) or not want:
                print("%s: %d results from C, %d from the IR" % (seed, len(want), len(got)))
                failures += 1
    print("gen_check: %s" % ("the C and the IR agree" if not failures else "%d differences" % failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
