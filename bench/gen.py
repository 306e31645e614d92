#!/usr/bin/env python3
"""Writes one program twice, as IR text (the expression test language) and as C, for the side-by-side
benchmark: straight-line arithmetic with constants and copies, nested counted loops, branches and calls.

    bench/gen.py --stmts N [--fcn-stmts K] [--seed S] [--shape mixed|fcns|nest] --ir OUT.tyxo --c OUT.c

The shape `mixed` (the default) is the program above. `fcns` is one scope of many small functions, two
statements each (`y = a * 2 + 3 * 4; r = y;`), so N/2 functions: the cost of a step per function must
not depend on how many others the scope holds. `nest` is one function of while loops nested about N/2
deep on one counter that the innermost loop counts, so the whole nest runs N/2 iterations in all.

Every value is a 32-bit unsigned integer (wrapping in both languages), loop indices are 32-bit signed
and stay small, shifts stay below 32 and divisions are by non-zero constants, so the two texts mean the
same thing and neither has undefined behaviour. Every local is written before it is read. A statement
is an assignment, a call, an if or a loop; N counts them all.
"""
import argparse
import random
import sys

OPS = ["+", "-", "*", "&", "|", "^"]


class Fcn:
    """One generated function: its statements as (IR, C) line pairs with their nesting depth."""

    def __init__(self, name, callees, rng, budget, nlocals):
        self.name = name
        self.callees = callees
        self.rng = rng
        self.nlocals = nlocals
        self.ir = []
        self.c = []
        self.count = 0
        self.loop_depth = 0
        self.budget = budget

    def emit(self, depth, ir, c):
        pad = "  " * depth
        self.ir.append(pad + ir)
        self.c.append(pad + c)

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


def small_fcns(n):
    """N/2 functions of two statements each."""
    ir, c = ["scope bench {"], ["/* generated by bench/gen.py: the same program as the IR text */"]
    nfcn = max(1, n // 2)
    for k in range(nfcn):
        ir += ["  fcn f%d(in a: uint32, in b: uint32, out r: uint32) {" % k, "    local y: uint32;",
               "    y = a * 2u32 + 3u32 * 4u32;", "    r = y;", "  }"]
        c += ["unsigned f%d(unsigned a, unsigned b) {" % k, "  unsigned y;", "  y = a * 2u + 3u * 4u;",
              "  return y;", "}"]
    ir.append("}")
    return ir, c, 2 * nfcn, nfcn


def nested_loops(n):
    """One function of while loops nested N/2 deep on one counter that only the innermost loop counts.
    After its inner loop each level writes the result from the count, so every write but the outermost
    is dead, and a definition reaches a number of uses independent of the depth (the count excepted,
    which every test and write reads)."""
    depth = max(1, (n - 4) // 2)
    ir = ["scope bench {", "  fcn f0(in a: uint32, in b: uint32, out r: uint32) {", "    local k: uint32;",
          "    k = 0u32;", "    r = a;"]
    c = ["/* generated by bench/gen.py: the same program as the IR text */",
         "unsigned f0(unsigned a, unsigned b) {", "  unsigned k, r;", "  k = 0u;", "  r = a;"]
    for d in range(depth):
        pad = "  " * (d + 2)
        ir.append(pad + "while (k < %du32) {" % depth)
        c.append(pad[2:] + "while (k < %du) {" % depth)
    pad = "  " * (depth + 2)
    ir.append(pad + "k = k + 1u32;")
    c.append(pad[2:] + "k = k + 1u;")
    for d in reversed(range(depth)):
        pad = "  " * (d + 2)
        ir += [pad + "}", pad + "r = k + b;"]
        c += [pad[2:] + "}", pad[2:] + "r = k + b;"]
    ir += ["  }", "}"]
    c += ["  return r;", "}"]
    return ir, c, 3 + 2 * depth, 1


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--stmts", type=int, required=True, help="statements in all (about)")
    p.add_argument("--fcn-stmts", type=int, default=1000, help="statements per function (about)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--shape", choices=["mixed", "fcns", "nest"], default="mixed")
    p.add_argument("--ir", required=True, help="IR text to write")
    p.add_argument("--c", required=True, help="C text to write")
    a = p.parse_args()
    if a.shape != "mixed":
        ir, c, total, nfcn = (small_fcns if a.shape == "fcns" else nested_loops)(a.stmts)
        write(a, ir, c, total, nfcn)
        return
    rng = random.Random(a.seed)
    nfcn = max(1, (a.stmts + a.fcn_stmts - 1) // a.fcn_stmts)
    ir = ["scope bench {"]
    c = ["/* generated by bench/gen.py: the same program as the IR text */"]
    total = 0
    names = []
    for k in range(nfcn):
        budget = min(a.fcn_stmts, a.stmts - total)
        if budget < 2:
            break
        name = "f%d" % k
        nlocals = max(2, min(48, budget // 8))
        f = Fcn(name, names[-8:], rng, budget, nlocals)
        f.generate()
        total += f.count
        ir.append("  fcn %s(in a: uint32, in b: uint32, out r: uint32) {" % name)
        c.append("unsigned %s(unsigned a, unsigned b) {" % name)
        ir.extend("    local v%d: uint32;" % i for i in range(nlocals))
        ir.extend("    local i%d: int32;" % i for i in range(3))
        c.append("  unsigned %s;" % ", ".join("v%d" % i for i in range(nlocals)))
        c.append("  int i0, i1, i2;")
        ir.extend(f.ir)
        c.extend(f.c)
        ir.append("  }")
        c.append("}")
        names.append(name)
    ir.append("}")
    write(a, ir, c, total, len(names))


def write(a, ir, c, total, nfcn):
    with open(a.ir, "w") as out:
        out.write("\n".join(ir) + "\n")
    with open(a.c, "w") as out:
        out.write("\n".join(c) + "\n")
    print("%d statements in %d functions" % (total, nfcn), file=sys.stderr)


if __name__ == "__main__":
    main()
