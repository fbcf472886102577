#!/usr/bin/env python3
"""Run the autoconf-generated configure of this directory under the shell and under
`bash --posix`, with and without its --enable option, and compare what they make.

configure and config.h.in are generated from configure.ac by regenerate.py and kept
in the repository (autoconf itself runs through /bin/sh, which no test runs).  Each run
sets CONFIG_SHELL to the shell under test, so configure never looks for another shell,
and config.status runs under the same shell.  Usage: test_configure.py SH
"""
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = ["configure", "config.h.in", "Makefile.in", "probe.c"]
TIMEOUT = 600

failures = []


def run_configure(argv, config_shell, options, workdir):
    d = tempfile.mkdtemp(prefix="conf.", dir=workdir)
    for name in SOURCES:
        shutil.copy2(os.path.join(HERE, name), d)
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": d,
        "LC_ALL": "C",
        "CONFIG_SHELL": config_shell,
        "TMPDIR": d,
    }
    r = subprocess.run(argv + ["./configure"] + options, cwd=d, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    out = {"status": r.returncode, "stdout": r.stdout.decode("utf-8", "replace"),
           "stderr": r.stderr.decode("utf-8", "replace"), "dir": d}
    for name in ("config.h", "Makefile"):
        path = os.path.join(d, name)
        out[name] = open(path, encoding="utf-8").read() if os.path.exists(path) else None
    return out


def tail_of_log(d):
    path = os.path.join(d, "config.log")
    if not os.path.exists(path):
        return "(no config.log)"
    return "".join(open(path, encoding="utf-8", errors="replace").readlines()[-30:])


def check(cond, what, detail=""):
    if not cond:
        failures.append(what + ("\n" + detail if detail else ""))


def compare(label, ours, ref):
    for key in ("stdout", "config.h", "Makefile"):
        a, b = ref[key] or "", ours[key] or ""
        if a != b:
            diff = "".join(difflib.unified_diff(a.splitlines(True), b.splitlines(True),
                                                "bash --posix", "sh"))
            check(False, "%s: %s differs from bash --posix" % (label, key), diff)


def main():
    sh = os.path.abspath(sys.argv[1])
    workdir = tempfile.mkdtemp(prefix="autoconf.")
    try:
        rows = [
            # options, lines config.h must hold, line the Makefile must hold
            (["--enable-frob", "--with-level=3"], ["#define WITH_FROB 1", "#define FROB_LEVEL 3"],
             "FROB = yes"),
            ([], ["/* #undef WITH_FROB */", "#define FROB_LEVEL 1"], "FROB = no"),
        ]
        common = ["#define SIZEOF_INT 4", "#define HAVE_STRDUP 1", "#define HAVE_UNISTD_H 1",
                  "#define HAVE_LIBM 1", "#define HAVE_DECL_STRDUP 1",
                  "#define HAVE_STRUCT_STAT_ST_BLKSIZE 1",
                  "/* #undef HAVE_ZELNAR_NO_SUCH_HEADER_H */",
                  "/* #undef HAVE_ZELNAR_NO_SUCH_FUNCTION */"]
        for options, want_h, want_mk in rows:
            label = "configure " + (" ".join(options) or "(no options)")
            ref = run_configure(["bash", "--posix"], "/bin/bash", options, workdir)
            check(ref["status"] == 0 and ref["config.h"] is not None,
                  "%s: bash --posix failed (status %d)" % (label, ref["status"]), ref["stderr"])
            ours = run_configure([sh], sh, options, workdir)
            check(ours["status"] == 0, "%s: status %d" % (label, ours["status"]),
                  ours["stderr"][-3000:] + "\n" + tail_of_log(ours["dir"]))
            check(ours["stderr"] == "", "%s: wrote to the error stream" % label, ours["stderr"][-3000:])
            check(ours["config.h"] is not None and ours["Makefile"] is not None,
                  "%s: config.h or Makefile missing" % label)
            if ours["config.h"] is None or ref["config.h"] is None:
                continue
            compare(label, ours, ref)
            lines = ours["config.h"].splitlines()
            for want in common + want_h:
                check(want in lines, "%s: config.h lacks %r" % (label, want))
            check(want_mk in ours["Makefile"].splitlines(), "%s: Makefile lacks %r" % (label, want_mk))
            check("config.status: creating config.h" in ours["stdout"],
                  "%s: config.status did not create config.h" % label, ours["stdout"][-2000:])
        # Runs that only print: help, version, and an unknown option.
        for options in (["--help"], ["--version"], ["--bogus-option"]):
            label = "configure " + " ".join(options)
            ref = run_configure(["bash", "--posix"], "/bin/bash", options, workdir)
            ours = run_configure([sh], sh, options, workdir)
            for key in ("status", "stdout", "stderr"):
                a, b = str(ref[key]), str(ours[key])
                if a != b:
                    diff = "".join(difflib.unified_diff(a.splitlines(True), b.splitlines(True),
                                                        "bash --posix", "sh"))
                    check(False, "%s: %s differs from bash --posix" % (label, key), diff)
            if options == ["--help"]:
                check("--enable-frob" in ours["stdout"], "configure --help lacks --enable-frob")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d failed" % len(failures) if failures else "configure: same results as bash --posix")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
