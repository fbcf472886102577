#!/usr/bin/env python3
"""End to end: setup installs the staged package into a throw-away drive root
named by ZELNAR_DRIVES, then a login shell started from the installed bin finds
its install root through the registry value that setup wrote, maps it into the
same drive root, reads the installed etc/profile and finds the package's
commands on PATH however it was started; a second setup run then stops at
dialog 1007 without changing anything. Nothing runs under chroot: the drive
root and the registry store are ordinary directories of the test."""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installworld import ROOTKEY, World, stored_string  # noqa: E402

SCRIPT = """echo "ROOT=$ZELNAR_ROOT"
echo "PATH=$PATH"
echo "PS1=$PS1"
strsignal 15
[ -d "${ZELNAR_ROOT}spool/mail" ] && echo "spool/mail is there"
"""


def report(passed, failed):
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def shell_env(w, **more):
    env = {"PATH": "/usr/bin:/bin", "HOME": w.top, "LC_ALL": "C", "ZELNAR_DRIVES": w.drives,
           "ZELNAR_REGISTRY": w.registry}
    env.update(more)
    return env


def run_shell(argv, stdin_text, env, cwd, executable=None):
    return subprocess.run(argv, input=stdin_text, env=env, cwd=cwd, capture_output=True, text=True, timeout=60,
                          executable=executable)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--package", required=True)
    args = ap.parse_args()

    sh = os.path.join(args.package, "bin", "sh")
    try:
        probe = subprocess.run([sh, "-c", "echo ok"], capture_output=True, text=True, timeout=20,
                               stdin=subprocess.DEVNULL)
        probe_out = probe.stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        probe_out = "(%s)" % e
    if probe_out != "ok\n":
        print("FAIL the staged sh cannot run a command yet: sh -c 'echo ok' printed %r" % probe_out)
        return report(0, 1)

    passed = failed = 0
    w = World(args.package)
    try:
        status, out, err = w.run(["continue", ""])
        assert status == 0 and err == "", (status, err)
        assert w.value(ROOTKEY, "InstallRoot") == stored_string("//C/Zelnar/")
        root = os.path.join(w.drives, "C", "Zelnar") + "/"
        bindir = root + "bin"
        expected = ("ROOT=%s\nPATH=%s:/usr/local/bin:/usr/bin:/bin\nPS1=zelnar$ \n15: Terminated\n"
                    "spool/mail is there\n" % (root, bindir))
        elsewhere = os.path.join(w.top, "home")
        os.makedirs(elsewhere)

        # The closing message says how to start the shell; run that line as it stands.
        m = re.search(r"^Start its shell with:\n    (.*)$", out, re.M)
        assert m, out
        clean = {k: v for k, v in os.environ.items() if not k.startswith("ZELNAR_")}
        clean.update(LC_ALL="C", HOME=w.top, PATH="/usr/bin:/bin")
        p = run_shell(["bash", "-c", m.group(1)], SCRIPT, clean, elsewhere)
        assert p.returncode == 0 and p.stdout == expected, (m.group(1), p.stdout, p.stderr)
        print("ok   the command setup names starts a login shell that reads the installed profile")
        passed += 1

        # By its full name, as ./sh in its directory, or by a bare name found on
        # PATH, the shell puts the same bin directory first, never "./".
        for argv, cwd, exe, path in (([bindir + "/sh", "-l"], elsewhere, None, "/usr/bin:/bin"),
                                     (["./sh", "-l"], bindir, None, "/usr/bin:/bin"),
                                     (["sh", "-l"], elsewhere, bindir + "/sh", bindir + ":/usr/bin:/bin")):
            p = run_shell(argv, SCRIPT, shell_env(w, PATH=path), cwd, exe)
            assert p.returncode == 0 and p.stdout == expected, (argv, p.stdout, p.stderr)
        # The README's line, with the drive root in the environment.
        p = run_shell(["bash", "-c", "$ZELNAR_DRIVES/C/Zelnar/bin/sh -l"], SCRIPT, shell_env(w), elsewhere)
        assert p.returncode == 0 and p.stdout == expected, (p.stdout, p.stderr)
        print("ok   PATH comes from the install root however the shell is started")
        passed += 1

        # Without -l, or with an install root where nothing is installed, the
        # installed profile is not read and ZELNAR_ROOT is not set.
        p = run_shell([bindir + "/sh"], 'echo "PS1=$PS1"; echo "ROOT=${ZELNAR_ROOT-unset}"\n', shell_env(w),
                      elsewhere)
        assert p.returncode == 0 and p.stdout.endswith("\nROOT=unset\n"), (p.stdout, p.stderr)
        assert not p.stdout.startswith("PS1=zelnar$ \n"), p.stdout
        with open(os.path.join(w.registry, ROOTKEY, "InstallRoot"), "wb") as f:
            f.write(stored_string("//C/elsewhere/"))
        p = run_shell([bindir + "/sh", "-l"], 'echo "PS1=$PS1"\n', shell_env(w), elsewhere)
        assert p.returncode == 0 and p.stdout != "PS1=zelnar$ \n", (p.stdout, p.stderr)
        with open(os.path.join(w.registry, ROOTKEY, "InstallRoot"), "wb") as f:
            f.write(stored_string("//C/Zelnar/"))
        print("ok   the profile is found only through the install root")
        passed += 1

        before = w.snapshot()
        os.remove(w.log)
        status, out, err = w.run(["continue", "continue"])
        os.remove(w.log)
        assert status == 1 and "[1007] " in out and "[300] " not in out, (status, out)
        assert w.snapshot() == before, "the second setup run changed something"
        print("ok   second setup run stops at dialog 1007")
        passed += 1
    except AssertionError as e:
        failed += 1
        print("FAIL %r" % (e,))
    finally:
        w.remove()
    return report(passed, failed)


if __name__ == "__main__":
    sys.exit(main())
