#!/usr/bin/env python3
"""Stress and fault cases for the shell: large and deep input, many processes, scarce and
broken descriptors, signals arriving in floods and during blocking calls.

Usage: test_stress.py --sh PATH [--keep] [NAME ...]

Every case states what must hold: the exact output and status, and that the shell leaves
no descriptor open and no process behind.  Each case runs in a fresh temporary directory
with a controlled environment.  Nothing here is timed; the bounds on waiting only keep a
hung shell from hanging the suite.
"""

import hashlib
import os
import resource
import select
import signal
import subprocess
import sys
import time

from tablerun import Failure, check, run_table

SH = None
WAIT = 300          # longest a single shell run may take before the case fails

# Prints the shell's open descriptors, one a line; the trailing ':' keeps ls from being
# run in place of the shell.
FDLIST = "ls /proc/$$/fd; :"




def env(extra=None):
    e = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": os.getcwd(), "LC_ALL": "C",
         "TMPDIR": os.getcwd()}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            e[name] = os.environ[name]
    e.update(extra or {})
    return e


def groupmembers(pgid):
    """Processes (other than zombies already reaped) in process group pgid."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[2]) == pgid:
            found.append((int(name), fields[0]))
    return found


def nothingleft(pgid):
    """The shell's process group is empty once its members have had time to end."""
    for _ in range(100):
        left = groupmembers(pgid)
        if not left:
            return
        time.sleep(0.05)
    raise Failure(f"processes left behind in group {pgid}: {left}")


def run(script, mode="file", stdin=b"", preexec=None, pass_fds=(), args=(), extra_env=None):
    """Runs the shell on script in its own session; returns (status, stdout, stderr)."""
    if mode == "file":
        with open("script", "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(script)
        argv = [SH, "script", *args]
    else:
        argv = [SH, "-c", script, *args]
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env(extra_env), start_new_session=True, preexec_fn=preexec, pass_fds=pass_fds)
    try:
        out, err = p.communicate(stdin, timeout=WAIT)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        raise Failure("the shell did not finish")
    nothingleft(p.pid)
    return p.returncode, out, err


def expect(result, status=0, stdout=b"", stderr=b""):
    st, out, err = result
    check(err == stderr, f"stderr {err[:400]!r}, expected {stderr[:400]!r}")
    check(out == stdout, f"stdout {out[:400]!r}, expected {stdout[:400]!r}")
    check(st == status, f"status {st}, expected {status}")


def sameFDs(out):
    """The output starts and ends with a descriptor list, and both lists are the same;
    returns what lies between them."""
    lines = out.split(b"\n")
    check(lines[-1] == b"", "output does not end in a newline")
    lines = lines[:-1]
    n = lines.index(b"--") if b"--" in lines else -1
    check(n > 0, f"no descriptor list in {out[:200]!r}")
    before = lines[:n]
    m = len(lines) - 1 - lines[::-1].index(b"--")
    after = lines[m + 1:]
    check(before == after, f"descriptors before {before}, after {after}")
    return b"\n".join(lines[n + 1:m]) + (b"\n" if m > n + 1 else b"")


def fdwrapped(body):
    return f"{FDLIST}\necho --\n{body}\necho --\n{FDLIST}\n"


CASES = []


def case(fn):
    CASES.append(fn)
    return fn


# ---- large and deep input ------------------------------------------------------------

@case
def script_of_100000_lines():
    lines = ["n=0"] + ["n=$(($n+1))"] * 99998 + ["echo $n"]
    expect(run("\n".join(lines) + "\n"), stdout=b"99998\n")


@case
def nesting_is_refused_with_a_syntax_error():
    deep = {
        "parentheses": "(" * 10000 + "echo x" + ")" * 10000,
        "command substitutions": "echo " + "$(" * 10000 + "echo x" + ")" * 10000,
        "quoted substitutions": 'echo "' + "$(" * 10000 + "echo x" + ")" * 10000 + '"',
        "groups": "{ " * 10000 + "echo x; " + "} " * 10000,
        "if": "if true; then " * 10000 + "echo x" + "; fi" * 10000,
        "parameter words": "echo " + "${a-" * 10000 + "x" + "}" * 10000,
        "quoted parameter words": 'echo "' + "${a-" * 10000 + "x" + "}" * 10000 + '"',
    }
    for name, text in deep.items():
        try:
            expect(run(text + "\n"), status=2, stderr=b"script: 1: Syntax error: Nesting too deep\n")
        except Failure as e:
            raise Failure(f"{name}: {e}")
    # Endless recursion at run time ends the shell with the same error, not a crash.
    expect(run('f() { f; }; f; echo not reached', mode="c"), status=2, stderr=b"Nesting too deep\n")
    expect(run('e=\'eval "$e"\'; eval "$e"; echo not reached', mode="c"), status=2,
           stderr=b"eval: Nesting too deep\n")
    # Nesting the parser accepts still runs.
    ok = "echo " + "$(echo " * 200 + "${a-x}" + ")" * 200 + " " + "${a-" * 200 + "y" + "}" * 200
    expect(run(ok + "\n"), stdout=b"x y\n")


@case
def line_of_10_megabytes():
    word = "a" * (10 << 20)
    body = f"x={word}\nprintf %s \"$x\" | wc -c\necho {word} | md5sum\n"
    digest = hashlib.md5((word + "\n").encode()).hexdigest().encode()
    st, out, err = run(fdwrapped(body))
    expect((st, sameFDs(out), err), stdout=b"%d\n%s  -\n" % (10 << 20, digest))


@case
def here_document_of_50_megabytes_through_a_pipe():
    line = "".join(chr(ord("a") + i % 26) for i in range(99)) + "\n"
    body = line * ((50 << 20) // len(line))
    digest = hashlib.md5(body.encode()).hexdigest().encode()
    script = fdwrapped(f"cat <<'EOF' | md5sum\n{body}EOF\ncat <<EOF | md5sum\n{body}EOF")
    st, out, err = run(script)
    expect((st, sameFDs(out), err), stdout=b"%s  -\n%s  -\n" % (digest, digest))


@case
def output_of_50_megabytes_captured():
    size = 50 << 20
    body = (f"x=$(head -c {size} /dev/zero | tr '\\0' a)\nprintf %s \"$x\" | wc -c\n"
            f"y=$(printf '%{size}s' '')\nprintf %s \"$y\" | wc -c\n"
            f"case $x in a*a) echo ends;; esac")
    st, out, err = run(fdwrapped(body))
    expect((st, sameFDs(out), err), stdout=b"%d\n%d\nends\n" % (size, size))


# ---- processes -----------------------------------------------------------------------

@case
def thousand_background_jobs_leave_no_zombie():
    check(os.path.exists(f"/proc/{os.getpid()}/task/{os.getpid()}/children"),
          "this kernel does not list children in /proc")
    body = """i=0
while case $i in 1000) false;; *) true;; esac; do
  true &
  i=$(($i+1))
done
wait
echo "waited $?"
read kids </proc/$$/task/$$/children
echo "children [$kids]"
i=0
while case $i in 300) false;; *) true;; esac; do
  (exit 3) &
  i=$(($i+1))
done
wait $!
echo "last $?"
wait
read kids </proc/$$/task/$$/children
echo "children [$kids]\""""
    st, out, err = run(fdwrapped(body))
    expect((st, sameFDs(out), err), stdout=b"waited 0\nchildren []\nlast 3\nchildren []\n")


# ---- descriptors ---------------------------------------------------------------------

# Started in place of the shell: opens descriptors FIRST..LAST on PATH, then runs the shell.
OPENALL = """import os, sys
first, last, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
fd = os.open(path, os.O_RDONLY)
os.set_inheritable(fd, True)
for n in range(first, last + 1):
    if n != fd:
        os.dup2(fd, n)
if not first <= fd <= last:
    os.close(fd)
os.execv(sys.argv[4], sys.argv[4:])
"""


@case
def descriptors_3_to_1023_already_open():
    with open("five", "w") as f:
        f.write("five\n")
    body = """echo file >out; cat out
echo "$(echo sub)"
cat <<EOF
here $(echo doc)
EOF
echo one | cat | cat
exec 3>three; echo to3 >&3; exec 3>&-; cat three
cat <&5
cat /dev/fd/700
ls /proc/$$/fd >fds; wc -l <fds"""
    with open("script", "w") as f:
        f.write(fdwrapped(body))
    p = subprocess.Popen([sys.executable, "-c", OPENALL, "3", "1023", "five", SH, "script"],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env(), start_new_session=True)
    out, err = p.communicate(timeout=WAIT)
    nothingleft(p.pid)
    st = p.returncode
    parts = out.split(b"--\n")
    check(len(parts) == 3, f"output {out[-300:]!r}, stderr {err[-300:]!r}")
    before, after = set(parts[0].split()), set(parts[2].split())
    # Descriptor 3 was closed by the script; every other one stayed open, and no new one.
    check(before - after == {b"3"} and after <= before,
          f"descriptors changed: {sorted(before ^ after)[:20]}")
    expect((st, parts[1], err), stdout=b"file\nsub\nhere doc\none\nto3\nfive\nfive\n%d\n" % (len(before) - 1))


@case
def very_low_descriptor_limit():
    # Three descriptors and the shared libraries take what there is; each failure is a
    # message, never a crash: a pipe that cannot be made ends the shell with status 2, a
    # redirection that cannot save the descriptor fails its command with status 1.
    limits = [
        (4, 2, b"", b"Pipe call failed\n"),
        (10, 0, b"a\nsub\nhere\nafter 1\n", b"Out of file descriptors\n"),
    ]
    body = """echo a | cat
echo "$(echo sub)"
cat <<EOF
here
EOF
echo f >file
echo after $?"""
    for n, status, stdout, stderr in limits:
        def low(n=n):
            resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))
        try:
            expect(run(body, mode="c", preexec=low), status=status, stdout=stdout, stderr=stderr)
        except Failure as e:
            raise Failure(f"limit {n}: {e}")
    # Just enough descriptors: everything runs.
    expect(run(body, mode="c", preexec=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (12, 12))),
           stdout=b"a\nsub\nhere\nafter 0\n")


@case
def closed_standard_output():
    # Output to a closed descriptor is a write error: reported, status 1; the shell goes on.
    script = """echo hi; echo "echo $?" >&2
printf '%9000s\\n' x; echo "printf $?" >&2
x=$(echo captured); echo "$x" >&2
/bin/echo external 2>/dev/null; case $? in 0) echo "external ok" >&2;; *) echo "external failed" >&2;; esac
exit 3"""
    p = subprocess.Popen([SH, "-c", script], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, env=env(), start_new_session=True,
                         preexec_fn=lambda: os.close(1))
    _, err = p.communicate(timeout=WAIT)
    nothingleft(p.pid)
    expect((p.returncode, b"", err), status=3,
           stderr=b"echo: write error: Bad file descriptor\necho 1\n"
                  b"printf: write error: Bad file descriptor\nprintf 1\ncaptured\nexternal failed\n")


@case
def full_disk():
    script = """echo hi >/dev/full; echo "echo $?"
printf '%9000s\\n' x >/dev/full; echo "printf $?"
/bin/echo external >/dev/full 2>/dev/null; case $? in 0) echo "external ok";; *) echo "external failed";; esac
{ echo a; echo b; } >/dev/full; echo "group $?"
echo still here"""
    full = b": write error: No space left on device\n"
    expect(run(script), stdout=b"echo 1\nprintf 1\nexternal failed\ngroup 1\nstill here\n",
           stderr=b"echo" + full + b"printf" + full + b"echo" + full + b"echo" + full)
    # The shell's own standard output on a full device.
    p = subprocess.run([SH, "-c", "echo lost; printf '%20000s' x; echo done >&2; exit 4"],
                       stdin=subprocess.DEVNULL, stdout=open("/dev/full", "w"), stderr=subprocess.PIPE,
                       env=env(), timeout=WAIT)
    expect((p.returncode, b"", p.stderr), status=4, stderr=b"echo" + full + b"printf" + full + b"done\n")


# ---- signals -------------------------------------------------------------------------

class Shell:
    """A shell reading a script file, with its output read line by line."""

    def __init__(self, script, stdin=subprocess.DEVNULL):
        with open("script", "w") as f:
            f.write(script)
        self.p = subprocess.Popen([SH, "script"], stdin=stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env(), start_new_session=True)
        self.buf = b""

    def readline(self):
        deadline = time.monotonic() + WAIT
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            check(left > 0, f"no line from the shell; have {self.buf!r}")
            r, _, _ = select.select([self.p.stdout], [], [], left)
            if r:
                chunk = os.read(self.p.stdout.fileno(), 65536)
                check(chunk, f"the shell's output ended; have {self.buf!r}")
                self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line

    def finish(self):
        if self.p.stdin is not None and self.p.stdin.closed:
            self.p.stdin = None
        try:
            out, err = self.p.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            os.killpg(self.p.pid, signal.SIGKILL)
            self.p.communicate()
            raise Failure("the shell did not finish")
        nothingleft(self.p.pid)
        return self.p.returncode, self.buf + out, err


@case
def ten_thousand_usr1_one_at_a_time():
    sh = Shell("""trap 'n=$(($n+1)); echo $n' 10
trap 'echo bye; exit 0' 15
n=0
echo ready
while :; do :; done
""")
    check(sh.readline() == b"ready", "no ready line")
    for i in range(1, 10001):
        os.kill(sh.p.pid, signal.SIGUSR1)
        line = sh.readline()
        check(line == str(i).encode(), f"signal {i}: the trap printed {line!r}")
    os.kill(sh.p.pid, signal.SIGTERM)
    expect(sh.finish(), stdout=b"bye\n")


@case
def ten_thousand_usr1_in_a_burst():
    sh = Shell("""trap 'n=$(($n+1))' 10
trap 'echo "$n"; exit 0' 15
n=0
echo ready
while :; do :; done
""")
    check(sh.readline() == b"ready", "no ready line")
    for _ in range(10000):
        os.kill(sh.p.pid, signal.SIGUSR1)
    os.kill(sh.p.pid, signal.SIGTERM)
    st, out, err = sh.finish()
    expect((st, b"", err))
    check(out.endswith(b"\n") and out[:-1].isdigit() and 1 <= int(out) <= 10000,
          f"count {out!r}: signals that arrive together run the trap once, never more")


@case
def sigpipe_in_long_pipelines():
    cats = " | ".join(["cat"] * 30)
    script = f"""yes | {cats} | head -n 3
echo "status $?"
while :; do echo y; done | cat | head -n 2
echo "status $?"
i=0
while case $i in 300) false;; *) true;; esac; do
  yes | true
  i=$(($i+1))
done
echo "loop $i"
"""
    expect(run(script), stdout=b"y\ny\ny\nstatus 0\ny\ny\nstatus 0\nloop 300\n")
    # The shell itself writing into a pipe whose reader has gone ends by SIGPIPE.
    sh = Shell("while :; do echo y; done\n")
    check(sh.readline() == b"y", "no output")
    sh.p.stdout.close()
    sh.p.wait(timeout=WAIT)
    nothingleft(sh.p.pid)
    check(sh.p.returncode == -signal.SIGPIPE, f"status {sh.p.returncode}")


@case
def interrupted_read():
    # A trapped signal ends a read with status 1; the variable keeps what was read, and
    # the trap runs once the read has returned.
    sh = Shell("""trap 'echo trapped' 10
echo ready
read x
echo "read $? [$x]"
""", stdin=subprocess.PIPE)
    check(sh.readline() == b"ready", "no ready line")
    sh.p.stdin.write(b"par")
    sh.p.stdin.flush()
    time.sleep(0.2)
    os.kill(sh.p.pid, signal.SIGUSR1)
    check(sh.readline() == b"trapped", "the trap did not run")
    line = sh.readline()
    sh.p.stdin.close()
    check(line == b"read 1 [par]", f"after the read: {line!r}")
    expect(sh.finish())


@case
def interrupted_wait():
    # The wait for a job goes on after a trapped signal; the trap runs after it.
    os.mkfifo("go")
    sh = Shell("""(read x <go; exit 3) &
trap 'echo trapped' 10
echo ready
wait $!
echo "wait $?"
""")
    check(sh.readline() == b"ready", "no ready line")
    time.sleep(0.2)
    os.kill(sh.p.pid, signal.SIGUSR1)
    time.sleep(0.2)
    with open("go", "w") as f:
        f.write("go\n")
    expect(sh.finish(), stdout=b"trapped\nwait 3\n")


# ---- memory --------------------------------------------------------------------------

LOOP = """f() { local v; v=$1; echo "$v" >/dev/null; }
alias al='echo alias'
i=0
while case $i in {n}) false;; *) true;; esac; do
  f "$i"
  x=$(echo "sub $i")
  y=$(($i % 7))
  eval 'al >/dev/null'
  alias tmp$y="echo $x"
  unalias tmp$y
  { echo "$x" 2>&1 >/dev/null; } 3>/dev/null
  i=$(($i+1))
done
while read k v rest; do case $k in VmHWM:) echo $v;; esac; done </proc/$$/status
"""


@case
def long_loop_keeps_a_flat_size():
    sizes = []
    # In a sanitizer build, freed blocks are held back in a quarantine that grows with the
    # run; a small one keeps the measure on the shell's own memory.
    sanitizer = {"ASAN_OPTIONS": "quarantine_size_mb=1:detect_leaks=0"}
    for n in (20000, 100000):
        st, out, err = run(LOOP.replace("{n}", str(n)), extra_env=sanitizer)
        expect((st, b"", err))
        check(out.strip().isdigit(), f"no size in {out!r}")
        sizes.append(int(out))
    check(sizes[1] <= sizes[0] * 1.5, f"peak resident size {sizes[0]} kB after 20000 runs of the "
                                      f"loop, {sizes[1]} kB after 100000")


def start(sh):
    global SH
    SH = sh


if __name__ == "__main__":
    sys.exit(run_table(CASES, "stress-", start))
