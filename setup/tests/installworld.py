"""A throw-away system for scripted setup runs: a drive root with drive
directories, a Windows directory holding the host's POSIX subsystem files, a
registry store, and a copy of the staged package on drive S."""

import os
import shutil
import subprocess
import tempfile

HOST_FILES = ("PSXSS.EXE", "PSXDLL.DLL", "POSIX.EXE")
ROOTKEY = "Machine/SOFTWARE/Quorrin/Zelnar"
ENVKEY = "Machine/SYSTEM/CurrentControlSet/Control/Session Manager/Environment"


def stored_string(text):
    """The registry store's form of a string value."""
    return b"1\n" + (text + "\0").encode("utf-16-le")


class World:
    def __init__(self, package):
        self.package = package
        self.top = tempfile.mkdtemp(prefix="setupworld.")
        self.drives = os.path.join(self.top, "drv")
        self.registry = os.path.join(self.top, "registry")  # beside the drive root
        self.pkg = os.path.join(self.drives, "S", "pkg")
        self.system32 = os.path.join(self.drives, "C", "WINDOWS", "system32")
        os.makedirs(self.system32)
        os.makedirs(self.registry)
        shutil.copytree(package, self.pkg, symlinks=True)
        for name in HOST_FILES:
            with open(os.path.join(self.system32, name), "w") as f:
                f.write("host's own %s\n" % name)
        self.log = os.path.join(self.top, "toolkit.log")

    def host(self, winpath):
        """Host path of a Windows path with a drive letter."""
        drive, rest = winpath[0].upper(), winpath[2:].replace("\\", "/")
        return os.path.join(self.drives, drive) + rest

    def value(self, key, name):
        path = os.path.join(self.registry, key, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def answers(self, answers):
        """A file of dialog answers, one a line; returns its name."""
        answerfile = os.path.join(self.top, "answers")
        with open(answerfile, "w") as f:
            f.write("".join(a + "\n" for a in answers))
        return answerfile

    def environment(self, env=None):
        """The environment setup runs in: this world's drives, registry and journal."""
        e = {k: v for k, v in os.environ.items() if not k.startswith("ZELNAR_")}
        e.update(ZELNAR_DRIVES=self.drives, ZELNAR_REGISTRY=self.registry, ZELNAR_TOOLKITLOG=self.log,
                 LC_ALL="C")
        e.update(env or {})
        return e

    def run(self, answers, args=(), cwd=None, env=None):
        """Runs the staged setup with the answers; returns (status, stdout, stderr)."""
        p = subprocess.run([os.path.join(self.pkg, "setup"), "-a", self.answers(answers), *args],
                           cwd=cwd or self.pkg, env=self.environment(env), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60)
        return p.returncode, p.stdout, p.stderr

    def snapshot(self):
        """Every file and directory of the world with its content and mode."""
        state = {}
        for base in (self.drives, self.registry):
            for dirpath, dirnames, filenames in os.walk(base):
                for name in dirnames + filenames:
                    p = os.path.join(dirpath, name)
                    st = os.lstat(p)
                    if os.path.islink(p):
                        state[p] = ("link", os.readlink(p))
                    elif os.path.isdir(p):
                        state[p] = ("dir", st.st_mode)
                    elif not os.path.isfile(p):  # a FIFO is never opened
                        state[p] = ("other", st.st_mode)
                    else:
                        with open(p, "rb") as f:
                            state[p] = ("file", st.st_mode, f.read())
        return state

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)
