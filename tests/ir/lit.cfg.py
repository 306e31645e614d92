# IR-text tests: each .tyxo file carries its RUN lines and its FileCheck expectations.
import os
import lit.formats

config.name = "krav-ir"
config.test_format = lit.formats.ShTest(True)
config.suffixes = [".tyxo"]
config.excludes = ["lit.cfg.py", "Inputs"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = lit_config.params.get("exec_root", config.test_source_root)

krav_opt = lit_config.params.get("krav_opt")
if not krav_opt or not os.path.exists(krav_opt):
    lit_config.fatal("pass --param krav_opt=PATH of the built krav-opt")
filecheck = lit_config.params.get("filecheck", "/usr/lib/llvm-14/bin/FileCheck")
config.substitutions.append(("%krav-opt", krav_opt))
config.substitutions.append(("FileCheck", filecheck))
# not, split-file and count come with FileCheck.
config.environment["PATH"] = os.path.dirname(filecheck) + os.pathsep + os.environ.get("PATH", "")
# Round trip: print, read the printed text back, print again; the two prints must be the same.
config.substitutions.append(("%roundtrip", "%s %%s > %%t.1 && %s %%t.1 > %%t.2 && diff %%t.1 %%t.2 && cat %%t.1" % (krav_opt, krav_opt)))
