"""Drive the shell through a pseudo-terminal, as a person at a terminal would.

    with PtyShell(sh, ["-i"], env) as p:
        p.expect(r"\\$ ")
        p.send("echo hi\\n")
        p.expect(r"hi\\r?\\n")

`expect` waits for a regular expression in the output not consumed yet and
returns the match; everything up to the end of the match is consumed
(`transcript` keeps all the output).
`intr()` sends the terminal's interrupt character, `susp()` its suspend character;
`resize(rows, cols)` changes the terminal's size, which sends SIGWINCH to the shell.
Tests are plain python3
scripts that raise AssertionError on failure; `main(tests)` runs a list of
test functions and exits non-zero when one failed.
"""

import atexit
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time
import traceback

DEFAULT_TIMEOUT = 10


class PtyShell:
    def __init__(self, sh, args=(), env=None, cwd=None, timeout=DEFAULT_TIMEOUT, size=(24, 80)):
        self.timeout = timeout
        self.cwd = cwd if cwd else os.getcwd()
        self.buf = b""
        self.transcript = b""   # everything the shell wrote
        self.status = None
        if env is None:
            env = default_env()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                set_size(0, *size)
                if cwd:
                    os.chdir(cwd)
                os.execve(sh, [sh] + list(args), env)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([self.fd], [], [], left)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 4096)
        except OSError:
            data = b""
        if not data:
            raise EOFError("the shell closed the terminal; output so far: %r" % self.buf)
        self.buf += data
        self.transcript += data
        return True

    def expect(self, pattern, timeout=None):
        """Wait for `pattern` (a str regex) and consume output through the match."""
        rx = re.compile(pattern.encode() if isinstance(pattern, str) else pattern)
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            m = rx.search(self.buf)
            if m:
                self.buf = self.buf[m.end():]
                return m
            if not self._fill(deadline):
                raise AssertionError("timed out waiting for %r; output not consumed: %r"
                                     % (pattern, self.buf))

    def send(self, text):
        """Type text; a long text goes in pieces while the output is read, so that
        neither side's buffer fills."""
        data = text.encode() if isinstance(text, str) else text
        while data:
            n = os.write(self.fd, data[:256])
            data = data[n:]
            if data:
                self._fill(time.monotonic() + 0.01)

    def wait_editing(self, timeout=None):
        """Wait until the shell's line editor has the terminal (canonical mode is off), so
        that what is typed next reaches the editor and not the terminal's line discipline."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise AssertionError("the editor did not take the terminal; output: %r" % self.buf)
            self._fill(min(deadline, time.monotonic() + 0.01))

    def resize(self, rows, cols):
        set_size(self.fd, rows, cols)

    def _inread(self):
        """Whether the shell is blocked reading descriptor 0 (in read, or waiting for it
        alone in pselect), or None where /proc does not say (another architecture)."""
        nrs = {"x86_64": (0, 270), "aarch64": (63, 72)}.get(os.uname().machine)
        if nrs is None:
            return None
        try:
            with open("/proc/%d/syscall" % self.pid) as f:
                fields = f.read().split()
        except OSError:
            return False
        if len(fields) < 2:
            return False
        read, pselect = nrs
        return ((fields[0] == str(read) and int(fields[1], 16) == 0) or
                (fields[0] == str(pselect) and int(fields[1], 16) == 1))

    def _until(self, want, what, timeout):
        deadline = time.monotonic() + (timeout or self.timeout)
        while time.monotonic() < deadline:
            state = self._inread()
            if state is None or state == want:
                return
            time.sleep(0.01)
        raise AssertionError("the shell is %s; output: %r" % (what, self.buf))

    def reading(self, timeout=None):
        """Wait until the shell is blocked reading its terminal.  An interrupt typed just
        before the read starts is noticed only when the line ends, so a test of an
        interrupt at a read waits for this first."""
        self._until(True, "not reading its terminal", timeout)

    def running(self, timeout=None):
        """Wait until the shell has taken the line sent and is no longer reading.  An
        interrupt typed before it reads the line would discard the line instead."""
        self._until(False, "still reading its terminal", timeout)

    def intr(self):
        """Type the interrupt character (^C)."""
        self.send(b"\x03")

    def susp(self):
        """Type the suspend character (^Z)."""
        self.send(b"\x1a")

    def eof(self):
        """Type the end-of-file character (^D) at the start of a line."""
        self.send(b"\x04")

    def wait(self, timeout=None):
        """Wait for the shell to end and return its exit status (128+n for signal n)."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while time.monotonic() < deadline:
            pid, st = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(st)
                if self.status < 0:
                    self.status = 128 - self.status
                # What the shell wrote just before it ended may not have been read yet.
                try:
                    while self._fill(time.monotonic() + 0.05):
                        pass
                except EOFError:
                    pass
                return self.status
            try:
                self._fill(min(deadline, time.monotonic() + 0.05))
            except EOFError:
                pass
        raise AssertionError("the shell did not end; output: %r" % self.buf)

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
            self.status = -1
        try:
            os.close(self.fd)
        except OSError:
            pass


_scratch = []


@atexit.register
def _remove_scratch():
    for d in _scratch:
        shutil.rmtree(d, ignore_errors=True)


def scratchdir(prefix="shpty."):
    """A new temporary directory, removed when the test script ends."""
    d = tempfile.mkdtemp(prefix=prefix)
    _scratch.append(d)
    return d


def set_size(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def default_env(home=None, **extra):
    """A controlled environment like the script cases' one."""
    if home is None:
        home = scratchdir()
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": home,
        "LC_ALL": "C",
        "TERM": "dumb",
        "TMPDIR": home,
        "PS1": "$ ",
    }
    env.update(extra)
    return env


def shell_path():
    """The shell under test: the first command-line argument or $SH."""
    if len(sys.argv) > 1:
        return os.path.abspath(sys.argv[1])
    return os.path.abspath(os.environ["SH"])


def main(tests):
    failed = 0
    for t in tests:
        try:
            t()
            print("ok   " + t.__name__)
        except Exception:
            failed += 1
            print("FAIL " + t.__name__)
            traceback.print_exc(file=sys.stdout)
    print("%d passed, %d failed" % (len(tests) - failed, failed))
    sys.exit(1 if failed else 0)
