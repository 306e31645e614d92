#!/usr/bin/env python3
"""The LLVM side of bench/compare.py reads opt's -time-passes report. A short run has no system time,
and opt then leaves that column out: the pass times must still be read (they read as 0 before, and a
median of 0 broke the table)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import llvm_seconds  # noqa: E402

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
sys.exit(1 if failed else 0)
