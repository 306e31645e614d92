#!/usr/bin/env python3
"""The LLVM side of bench/compare.py reads opt's -time-passes report. A short run has no system time,
and opt then leaves that column out: the pass times must still be read (they read as 0 before, and a
median of 0 broke the table). On krav-opt's side a pass named twice in the list gets a figure of its
own (both showed the sum before)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import krav_seconds, krav_seconds_in_order, llvm_seconds  # noqa: E402

FOUR = """===-------------------------------------------------------------------------===
                      ... Pass execution timing report ...
===-------------------------------------------------------------------------===
  Total Execution Time: 0.0340 seconds (0.0378 wall clock)

   ---User Time---   --System Time--   --User+System--   ---Wall Time---  --- Name ---
   0.0139 ( 43.2%)   0.0003 ( 17.9%)   0.0142 ( 41.9%)   0.0166 ( 43.9%)  PromotePass
   0.0083 ( 25.8%)   0.0004 ( 25.0%)   0.0087 ( 25.7%)   0.0095 ( 25.1%)  VerifierPass
   0.0011 (  3.3%)   0.0000 (  2.9%)   0.0011 (  3.3%)   0.0011 (  2.9%)  DominatorTreeAnalysis
   0.0323 (100.0%)   0.0017 (100.0%)   0.0340 (100.0%)   0.0378 (100.0%)  Total

===-------------------------------------------------------------------------===
                                LLVM IR Parsing
===-------------------------------------------------------------------------===
   ---User Time---   --System Time--   --User+System--   ---Wall Time---  --- Name ---
   0.0135 (100.0%)   0.0010 (100.0%)   0.0145 (100.0%)   0.0189 (100.0%)  Parse IR
"""

THREE = """===-------------------------------------------------------------------------===
                      ... Pass execution timing report ...
===-------------------------------------------------------------------------===
  Total Execution Time: 0.0037 seconds (0.0037 wall clock)

   ---User Time---   --User+System--   ---Wall Time---  --- Name ---
   0.0016 ( 43.2%)   0.0016 ( 43.2%)   0.0017 ( 43.3%)  PromotePass
   0.0006 ( 15.4%)   0.0006 ( 15.4%)   0.0006 ( 15.4%)  VerifierPass
   0.0005 ( 12.6%)   0.0005 ( 12.6%)   0.0005 ( 12.6%)  AssumptionAnalysis
   0.0037 (100.0%)   0.0037 (100.0%)   0.0037 (100.0%)  Total

===-------------------------------------------------------------------------===
                                LLVM IR Parsing
===-------------------------------------------------------------------------===
   ---User Time---   --User+System--   ---Wall Time---  --- Name ---
   0.0014 (100.0%)   0.0014 (100.0%)   0.0015 (100.0%)  Parse IR
"""

CASES = [  # report, column, seconds (verifier, total and parsing left out)
    (FOUR, 3, 0.0166 + 0.0011),
    (FOUR, 0, 0.0139 + 0.0011),
    (FOUR, 1, 0.0003 + 0.0000),
    (THREE, 3, 0.0017 + 0.0005),
    (THREE, 0, 0.0016 + 0.0005),
    (THREE, 2, 0.0016 + 0.0005),
    (THREE, 1, 0.0),
]

failed = 0
for i, (report, column, want) in enumerate(CASES):
    got = llvm_seconds(report, column)
    if abs(got - want) > 1e-9:
        print("case %d (column %d): %.4f, expected %.4f" % (i, column, got, want))
        failed += 1


def krav_lines(*runs):
    """krav-opt's --time-passes lines: (pass, kind, [per-function seconds], scope seconds) in run order."""
    out = []
    for name, kind, fcns, scope in runs:
        out += ["fcn f%d phase %s took: %.12f seconds" % (k, name, t) for k, t in enumerate(fcns)]
        out.append("scope bench phase %s took: %.12f seconds" % (name, scope))
    return "\n".join(out + [""])


KINDS = {"ConstantFoldUD": "scope", "PeepholeCore": "fcn", "DeadCodeElimination": "fcn"}
KRAV_CASES = [  # passes, the runs' lines, seconds of each pass of the list
    (["ConstantFoldUD", "PeepholeCore", "ConstantFoldUD", "PeepholeCore"],
     [("ConstantFoldUD", "scope", [], 0.5), ("PeepholeCore", "fcn", [0.1, 0.2], 0.31),
      ("ConstantFoldUD", "scope", [], 0.25), ("PeepholeCore", "fcn", [0.01, 0.02], 0.031)],
     [0.5, 0.3, 0.25, 0.03]),
    # The same pass twice in a row: the scope line ends the first.
    (["DeadCodeElimination", "DeadCodeElimination"],
     [("DeadCodeElimination", "fcn", [0.1, 0.2], 0.3), ("DeadCodeElimination", "fcn", [0.4], 0.4)],
     [0.3, 0.4]),
    # A function pass over a scope without functions has its scope line only.
    (["PeepholeCore", "ConstantFoldUD", "PeepholeCore"],
     [("PeepholeCore", "fcn", [], 0.0), ("ConstantFoldUD", "scope", [], 0.5), ("PeepholeCore", "fcn", [0.2], 0.2)],
     [0.0, 0.5, 0.2]),
]
for i, (passes, runs, want) in enumerate(KRAV_CASES):
    text = krav_lines(*runs)
    got = krav_seconds_in_order(text, KINDS, passes)
    total = sum(krav_seconds(text, KINDS).values())
    if len(got) != len(want) or any(abs(g - w) > 1e-9 for g, w in zip(got, want)) or abs(sum(got) - total) > 1e-9:
        print("krav case %d: %s, expected %s (total %.4f)" % (i, got, want, total))
        failed += 1
sys.exit(1 if failed else 0)
