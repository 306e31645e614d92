#!/usr/bin/env python3
"""Shrinks a fuzz report while a command still shows the finding: drops statements, then whole
blocks (if / else / loops / switch cases with what they hold, functions other than the last, which
the tester checks), as long as the command's output still contains the given text.

    fuzz/reduce.py FILE 'TEXT' [--keep REGEX] -- krav-opt @ -passes=DeadCodeElimination --check-sound

'@' in the command stands for the candidate file. Lines matching --keep stay (for example the
writes that give every local its first value, so that the smaller text still reads no unset local:
--keep '^    ([a-z][a-z0-9]*|\*&s0->[a-z]) = '). The smallest text is written to FILE.min.tyxo.
"""
import os
import re
import subprocess
import sys
import tempfile


def shows(lines, needle, cmd):
    with tempfile.NamedTemporaryFile("w", suffix=".tyxo", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    try:
        r = subprocess.run([path if a == "@" else a for a in cmd], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=60)
        return needle in r.stdout
    except subprocess.TimeoutExpired:
        return False
    finally:
        os.unlink(path)


def block_end(lines, k):
    """Index of the line closing the block opened on line k (the last '}' of an if/else chain)."""
    depth = 0
    for j in range(k, len(lines)):
        depth += lines[j].count("{") - lines[j].count("}")
        if depth == 0 and j > k or (depth == 0 and "{" in lines[k] and "}" in lines[j] and j > k):
            if j + 1 < len(lines) and lines[j + 1].strip().startswith(("} else", "else")):
                continue
            return j
    return None


def main():
    if "--" not in sys.argv or len(sys.argv) < 5:
        sys.exit(__doc__)
    sep = sys.argv.index("--")
    path, needle, cmd = sys.argv[1], sys.argv[2], sys.argv[sep + 1:]
    keep = None
    if "--keep" in sys.argv[:sep]:
        keep = re.compile(sys.argv[sys.argv.index("--keep") + 1])
    lines = [l for l in open(path).read().splitlines() if not l.startswith("//")]
    if not shows(lines, needle, cmd):
        sys.exit("reduce: the command does not show '%s' on %s" % (needle, path))
    changed = True
    while changed:
        changed = False
        k = 1
        while k < len(lines) - 1:
            s = lines[k].strip()
            last_fcn = s.startswith("fcn ") and not any(l.strip().startswith("fcn ") for l in lines[k + 1:])
            if s.endswith("{") and not s.startswith(("scope", "} else")) and not last_fcn:
                end = block_end(lines, k)
                if end is not None:
                    cand = lines[:k] + lines[end + 1:]
                    if shows(cand, needle, cmd):
                        lines, changed = cand, True
                        continue
            if "{" not in s and "}" not in s and not (keep and keep.search(lines[k])):
                cand = lines[:k] + lines[k + 1:]
                if shows(cand, needle, cmd):
                    lines, changed = cand, True
                    continue
            k += 1
    out = os.path.splitext(path)[0] + ".min.tyxo"
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(out)


if __name__ == "__main__":
    main()
