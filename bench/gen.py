#!/usr/bin/env python3
"""Writes one program twice, as IR text (the expression test language) and as C, for the side-by-side
benchmark: straight-line arithmetic with constants and copies, nested counted loops, branches and calls.

    bench/gen.py --stmts N [--fcn-stmts K] [--seed S] [--shape mixed|fcns|nest] --ir OUT.tyxo --c OUT.c

The shape `mixed` (the default) is the program above. `fcns` is one scope of many small functions, two
statements each (`y = a * 2 + 3 * 4; r = y;`), so N/2 functions: the cost of a step per function must
not depend on how many others the scope holds. `nest` is one function of while loops nested about N/2
deep on one counter that the innermost loop counts, so the whole nest runs N/2 iterations in all; its
indentation stops growing at a hundred levels, so that the text stays linear in N.

Both texts are written as they are made, line by line: a large program never lies in memory whole.

Every value is a 32-bit unsigned integer (wrapping in both languages), loop indices are 32-bit signed
and stay small, shifts stay below 32 and divisions are by non-zero constants, so the two texts mean the
same thing and neither has undefined behaviour. Every local is written before it is read. A statement
is an assignment, a call, an if or a loop; N counts them all.
"""
import argparse
import random
import sys

OPS = ["+", "-", "*", "&", "|", "^"]


class Out:
    """The two texts, written line by line."""

    def __init__(self, ir, c):
        self.ir = ir
        self.c = c

    def line(self, ir, c):
        if ir is not None:
            self.ir.write(ir + "\n")
        if c is not None:
            self.c.write(c + "\n")


class Fcn:
    """One generated function: its statements go out as (IR, C) line pairs with their nesting depth."""

    def __init__(self, name, callees, rng, budget, nlocals, out):
        self.name = name
        self.callees = callees
        self.rng = rng
        self.nlocals = nlocals
        self.out = out
        self.count = 0
        self.loop_depth = 0
        self.budget = budget

    def emit(self, depth, ir, c):
        pad = "  " * depth
        self.out.line(pad + ir, pad + c)

    def var(self):
        return "v%d" % self.rng.randrange(self.nlocals)

    def const(self):
        r = self.rng.random()
        if r < 0.5:
            return self.rng.randrange(16)
        if r < 0.8:
            return self.rng.randrange(1 << 16)
        return self.rng.randrange(1 << 32)

    def operand(self):
        """An operand as (IR, C): a local, an input, a constant or a loop index."""
        r = self.rng.random()
        if r < 0.55:
            v = self.var()
            return v, v
        if r < 0.7:
            v = self.rng.choice(["a", "b"])
            return v, v
        if r < 0.9 or self.loop_depth == 0:
            k = self.const()
            return "%du32" % k, "%du" % k
        i = "i%d" % self.rng.randrange(self.loop_depth)
        return "cast<uint32>(%s)" % i, "(unsigned)%s" % i

    def expr(self):
        r = self.rng.random()
        if r < 0.15:  # a constant
            k = self.const()
            return "%du32" % k, "%du" % k
        if r < 0.3:  # a copy
            v = self.var()
            return v, v
        x, xc = self.operand()
        if r < 0.36:
            k = self.rng.randrange(32)
            op = self.rng.choice(["<<", ">>>"])
            return "%s %s %du32" % (x, op, k), "%s %s %du" % (xc, "<<" if op == "<<" else ">>", k)
        if r < 0.4:
            k = 1 + self.rng.randrange(255)
            op = self.rng.choice(["/", "%"])
            return "%s %s %du32" % (x, op, k), "%s %s %du" % (xc, op, k)
        y, yc = self.operand()
        op = self.rng.choice(OPS)
        if self.rng.random() < 0.3:  # a nested constant expression to fold
            k1, k2 = self.const(), self.const()
            o2 = self.rng.choice(OPS)
            return ("%s %s (%du32 %s %du32)" % (x, op, k1, o2, k2),
                    "%s %s (%du %s %du)" % (xc, op, k1, o2, k2))
        return "%s %s %s" % (x, op, y), "%s %s %s" % (xc, op, yc)

    def cond(self):
        x, xc = self.operand()
        y, yc = self.operand()
        op = self.rng.choice(["<", "<=", ">", ">=", "==", "!="])
        return "%s %s %s" % (x, op, y), "%s %s %s" % (xc, op, yc)

    def assign(self, depth):
        v = self.var()
        if self.callees and self.rng.random() < 0.03:
            g = self.rng.choice(self.callees)
            x, xc = self.operand()
            y, yc = self.operand()
            self.emit(depth, "%s = %s(%s, %s);" % (v, g, x, y), "%s = %s(%s, %s);" % (v, g, xc, yc))
        else:
            e, ec = self.expr()
            self.emit(depth, "%s = %s;" % (v, e), "%s = %s;" % (v, ec))
        self.count += 1

    def block(self, depth, budget):
        """Statements up to budget at this nesting depth."""
        while budget > 0 and self.count < self.budget:
            before = self.count
            r = self.rng.random()
            if r < 0.06 and depth < 4 and budget > 4:
                c, cc = self.cond()
                self.emit(depth, "if (%s) {" % c, "if (%s) {" % cc)
                self.count += 1
                inner = self.rng.randrange(1, min(budget, 12))
                self.block(depth + 1, inner // 2 + 1)
                if self.rng.random() < 0.6:
                    self.emit(depth, "} else {", "} else {")
                    self.block(depth + 1, inner - inner // 2)
                self.emit(depth, "}", "}")
            elif r < 0.09 and depth < 4 and self.loop_depth < 3 and budget > 4:
                i = "i%d" % self.loop_depth
                hi = self.rng.randrange(1, 8)
                self.emit(depth, "for (%s = 0 : 1 : %d) {" % (i, hi),
                          "for (%s = 0; %s <= %d; %s += 1) {" % (i, i, hi, i))
                self.count += 1
                self.loop_depth += 1
                self.block(depth + 1, self.rng.randrange(1, min(budget, 16)))
                self.loop_depth -= 1
                self.emit(depth, "}", "}")
            else:
                self.assign(depth)
            budget -= self.count - before

    def generate(self):
        for k in range(self.nlocals):
            src = ["a", "b"][k % 2] if k < 2 else "%du32" % k
            csrc = ["a", "b"][k % 2] if k < 2 else "%du" % k
            self.emit(2, "v%d = %s;" % (k, src), "v%d = %s;" % (k, csrc))
            self.count += 1
        while self.count < self.budget - 1:
            self.block(2, self.budget - 1 - self.count)
        live = self.rng.sample(range(self.nlocals), min(4, self.nlocals))
        self.emit(2, "r = %s;" % " + ".join("v%d" % k for k in live), "return %s;" % " + ".join("v%d" % k for k in live))
        self.count += 1


def small_fcns(n, out):
    """N/2 functions of two statements each."""
    out.line("scope bench {", "/* generated by bench/gen.py: the same program as the IR text */")
    nfcn = max(1, n // 2)
    for k in range(nfcn):
        for ir in ["  fcn f%d(in a: uint32, in b: uint32, out r: uint32) {" % k, "    local y: uint32;",
                   "    y = a * 2u32 + 3u32 * 4u32;", "    r = y;", "  }"]:
            out.line(ir, None)
        for c in ["unsigned f%d(unsigned a, unsigned b) {" % k, "  unsigned y;", "  y = a * 2u + 3u * 4u;",
                  "  return y;", "}"]:
            out.line(None, c)
    out.line("}", None)
    return 2 * nfcn, nfcn


# Deeper levels of the nest are written at this indentation: with one more step per level the text grew
# with the square of the depth.
NEST_MAX_INDENT = 100


def nested_loops(n, out):
    """One function of while loops nested N/2 deep on one counter that only the innermost loop counts.
    After its inner loop each level writes the result from the count, so every write but the outermost
    is dead, and a definition reaches a number of uses independent of the depth (the count excepted,
    which every test and write reads)."""
    depth = max(1, (n - 4) // 2)

    def pad(d):
        return "  " * min(d + 2, NEST_MAX_INDENT)

    out.line("scope bench {", "/* generated by bench/gen.py: the same program as the IR text */")
    out.line("  fcn f0(in a: uint32, in b: uint32, out r: uint32) {", "unsigned f0(unsigned a, unsigned b) {")
    out.line("    local k: uint32;", "  unsigned k, r;")
    out.line("    k = 0u32;", "  k = 0u;")
    out.line("    r = a;", "  r = a;")
    for d in range(depth):
        out.line(pad(d) + "while (k < %du32) {" % depth, pad(d)[2:] + "while (k < %du) {" % depth)
    out.line(pad(depth) + "k = k + 1u32;", pad(depth)[2:] + "k = k + 1u;")
    for d in reversed(range(depth)):
        out.line(pad(d) + "}", pad(d)[2:] + "}")
        out.line(pad(d) + "r = k + b;", pad(d)[2:] + "r = k + b;")
    out.line("  }", "  return r;")
    out.line("}", "}")
    return 3 + 2 * depth, 1


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--stmts", type=int, required=True, help="statements in all (about)")
    p.add_argument("--fcn-stmts", type=int, default=1000, help="statements per function (about)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--shape", choices=["mixed", "fcns", "nest"], default="mixed")
    p.add_argument("--ir", required=True, help="IR text to write")
    p.add_argument("--c", required=True, help="C text to write")
    a = p.parse_args()
    with open(a.ir, "w") as ir_file, open(a.c, "w") as c_file:
        out = Out(ir_file, c_file)
        if a.shape != "mixed":
            total, nfcn = (small_fcns if a.shape == "fcns" else nested_loops)(a.stmts, out)
        else:
            total, nfcn = mixed(a, out)
    print("%d statements in %d functions" % (total, nfcn), file=sys.stderr)


def mixed(a, out):
    rng = random.Random(a.seed)
    nfcn = max(1, (a.stmts + a.fcn_stmts - 1) // a.fcn_stmts)
    out.line("scope bench {", "/* generated by bench/gen.py: the same program as the IR text */")
    total = 0
    names = []
    for k in range(nfcn):
        budget = min(a.fcn_stmts, a.stmts - total)
        if budget < 2:
            break
        name = "f%d" % k
        nlocals = max(2, min(48, budget // 8))
        out.line("  fcn %s(in a: uint32, in b: uint32, out r: uint32) {" % name,
                 "unsigned %s(unsigned a, unsigned b) {" % name)
        for i in range(nlocals):
            out.line("    local v%d: uint32;" % i, None)
        for i in range(3):
            out.line("    local i%d: int32;" % i, None)
        out.line(None, "  unsigned %s;" % ", ".join("v%d" % i for i in range(nlocals)))
        out.line(None, "  int i0, i1, i2;")
        f = Fcn(name, names[-8:], rng, budget, nlocals, out)
        f.generate()
        total += f.count
        out.line("  }", "}")
        names.append(name)
    out.line("}", None)
    return total, len(names)


if __name__ == "__main__":
    main()
