#!/usr/bin/env python3
"""End to end: setup installs the staged package, then a login shell started
from the installed bin finds its install root through the registry value that
setup wrote and reads the installed etc/profile; a second setup run then stops
at dialog 1007 without changing anything.

The shell reads the install root as //Z/inst/, which on this host is the
directory /Z/inst. So that nothing is written into the real root directory,
the shell runs with the test's drive root as its root directory: inside a
private mount namespace (unshare -m; unshare -r -m when not root) the host's
/usr and /etc are bound read-only into the drive root, /dev and /proc are
bound, and chroot makes the drive root "/". Setup itself runs outside with
ZELNAR_DRIVES naming the drive root, so Z:\\inst\\ is <drive root>/Z/inst/
for setup and /Z/inst/ for the shell: the same directory. The registry store
lies inside the drive root (at /registry for the shell)."""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installworld import ROOTKEY, World, stored_string  # noqa: E402

INNER = r"""
set -e
chroot=$1 root=$2; shift 2
for d in usr etc dev proc; do mkdir -p "$root/$d"; done
for l in bin lib lib64 sbin; do [ -e "/$l" ] && [ ! -L "$root/$l" ] && ln -s "usr/$l" "$root/$l"; done
mount --bind -o ro /usr "$root/usr"
mount --bind -o ro /etc "$root/etc"
mount --rbind /dev "$root/dev"
mount --rbind /proc "$root/proc"
exec "$chroot" "$root" "$@"
"""

SCRIPT = """echo "PATH=$PATH"
echo "PS1=$PS1"
strsignal 15
[ -d /Z/inst/spool/mail ] && echo "spool/mail is there"
"""


def report(passed, failed):
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def run_in_root(w, argv, stdin_text, registry="/registry"):
    unshare = ["unshare", "-m", "--propagation", "private"]
    if os.geteuid() != 0:
        unshare[1:1] = ["-r"]
    env = {"PATH": "/usr/bin:/bin", "HOME": "/", "LC_ALL": "C", "ZELNAR_REGISTRY": registry}
    tools = "/usr/sbin:/usr/bin:/sbin:/bin"
    chroot = shutil.which("chroot", path=tools) or "chroot"
    unshare[0] = shutil.which("unshare", path=tools) or "unshare"
    return subprocess.run(unshare + ["bash", "-c", INNER, "inner", chroot, w.drives] + argv, input=stdin_text,
                          env=env, capture_output=True, text=True, timeout=60)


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
    w = World(args.package, registry_in_drives=True)
    try:
        status, out, err = w.run(["continue", "Z:\\inst"])
        assert status == 0 and err == "", (status, err)
        assert w.value(ROOTKEY, "InstallRoot") == stored_string("//Z/inst/")

        p = run_in_root(w, ["/Z/inst/bin/sh", "-l"], SCRIPT)
        assert p.returncode == 0, (p.returncode, p.stdout, p.stderr)
        assert p.stdout == ("PATH=/Z/inst/bin/:/usr/local/bin:/usr/bin:/bin\n"
                            "PS1=zelnar$ \n"
                            "15: Terminated\n"
                            "spool/mail is there\n"), (p.stdout, p.stderr)
        print("ok   login shell reads the installed profile")
        passed += 1

        # Without -l, or with an install root where nothing is installed, the
        # installed profile is not read.
        p = run_in_root(w, ["/Z/inst/bin/sh"], 'echo "PS1=$PS1"\n')
        assert p.returncode == 0 and p.stdout != "PS1=zelnar$ \n", (p.stdout, p.stderr)
        with open(os.path.join(w.registry, ROOTKEY, "InstallRoot"), "wb") as f:
            f.write(stored_string("//Z/elsewhere/"))
        p = run_in_root(w, ["/Z/inst/bin/sh", "-l"], 'echo "PS1=$PS1"\n')
        assert p.returncode == 0 and p.stdout != "PS1=zelnar$ \n", (p.stdout, p.stderr)
        with open(os.path.join(w.registry, ROOTKEY, "InstallRoot"), "wb") as f:
            f.write(stored_string("//Z/inst/"))
        print("ok   the profile is found only through the install root")
        passed += 1

        before = w.snapshot()
        os.remove(w.log)
        status, out, err = w.run(["continue", "continue"])
        os.remove(w.log)
        assert status == 0 and "[1007] " in out and "[300] " not in out, out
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
