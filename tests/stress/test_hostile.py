#!/usr/bin/env python3
"""Hostile input and hostile surroundings: each row is a reproducer that once crashed,
hung, corrupted memory or let outside input change what the shell does.

Usage: test_hostile.py --sh PATH [--keep] [NAME ...]

A row gives the script, how the shell is started (its environment, a resource limit, a
set-id copy) and what must hold afterwards: the message, the status, and that the shell
still answers `echo alive` (in the same shell where it goes on, in a new one where the
row ends it).  Nothing is timed; the bounds on waiting only keep a hung shell from
hanging the suite.
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interactive"))
import ptyshell  # noqa: E402
from tablerun import Failure, check, run_table  # noqa: E402

SH = None
SANITIZED = False
WAIT = 120




def env(extra=None, drop=()):
    e = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": os.getcwd(), "LC_ALL": "C",
         "TMPDIR": os.getcwd()}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            e[name] = os.environ[name]
    e.update(extra or {})
    for name in drop:
        e.pop(name, None)
    return e


def run(argv, stdin=b"", extra_env=None, preexec=None):
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env(extra_env), start_new_session=True, preexec_fn=preexec)
    try:
        out, err = p.communicate(stdin, timeout=WAIT)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        raise Failure(f"{argv[1:3]!r}: the shell did not finish")
    err = err.decode("latin-1")
    if SANITIZED:
        # The allocator's notice that its limit was reached is not the shell's output.
        err = re.sub(r"(?m)^==\d+==(AddressSanitizer: soft rss limit exhausted"
                     r"|WARNING: AddressSanitizer failed to allocate).*\n", "", err)
    return p.returncode, out.decode("latin-1"), err


def expect(result, status, stdout=None, stderr=None):
    """stdout and stderr are exact strings, or compiled patterns that must match whole."""
    st, out, err = result

    def same(got, want):
        return got == want if isinstance(want, str) else want.fullmatch(got) is not None
    check(st == status, f"status {st}, expected {status}; stderr {err[:300]!r}")
    if stdout is not None:
        check(same(out, stdout), f"stdout {out[:300]!r}, expected {stdout!r}")
    if stderr is not None:
        check(same(err, stderr), f"stderr {err[:300]!r}, expected {stderr!r}")


def alive(extra_env=None):
    """A new shell started the same way still works."""
    expect(run([SH, "-c", "echo alive"], extra_env=extra_env), 0, "alive\n", "")


ROWS = []


def row(fn):
    ROWS.append(fn)
    return fn


# ---- crashes and memory corruption ------------------------------------------------------

@row
def empty_group_as_a_pipeline_member():
    table = [
        ("echo x | { }; echo \"s=$?\"", "s=0\n"),
        ("{ } | echo y", "y\n"),
        ("x=$({ } | cat); echo \"[$x]\"", "[]\n"),
        ("echo | { } & wait; echo waited", "waited\n"),
        ("trap 'echo x | { }; echo in-trap' 0", "in-trap\n"),
        ("f() { echo x | { }; }; f; echo \"f=$?\"", "f=0\n"),
    ]
    for script, out in table:
        expect(run([SH, "-c", script + "\necho alive"]), 0,
               out + "alive\n" if "trap" not in script else "alive\n" + out, "")


@row
def stack_mark_at_the_start_of_a_moved_chunk():
    # The second member's lookup grows a long name while the child's mark sits at the
    # start of a heap chunk; lengths around the one that showed it cover the neighbours.
    for n in range(380, 421):
        name = "*" * n
        st, out, err = run([SH, "-c", f"c|'{name}'\necho alive"])
        check(st == 0 and out == "alive\n", f"{n} stars: status {st}, stdout {out!r}, stderr {err[:300]!r}")
        check(err.startswith("c: not found\n") or "c: not found\n" in err, f"{n} stars: stderr {err[:200]!r}")
        check("Sanitizer" not in err and "runtime error" not in err, f"{n} stars: {err[:400]!r}")


@row
def numeric_operands_out_of_range():
    table = [
        ("set -- a b; shift 4294967295", "shift: Illegal number: 4294967295\n"),
        ("set -- a b; shift 2147483648", "shift: Illegal number: 2147483648\n"),
        ("shift 99999999999999999999", "shift: Illegal number: 99999999999999999999\n"),
        ("set -- a; shift 2147483647", "shift: can't shift that many\n"),
        ("shift -1", "shift: Illegal number: -1\n"),
        ("for i in 1; do break 4294967296; done", "break: Illegal number: 4294967296\n"),
        ("for i in 1; do continue 99999999999; done", "continue: Illegal number: 99999999999\n"),
        ("f() { return 2147483648; }; f", "return: Illegal number: 2147483648\n"),
        ("trap 'echo x' 4294967298", "trap: 4294967298: bad trap\n"),
    ]
    for script, err in table:
        expect(run([SH, "-c", script + "\necho \"s=$?\""]), 0, "s=2\n", err)
    expect(run([SH, "-c", "exit 4294967296"]), 2, "", "exit: Illegal number: 4294967296\n")
    expect(run([SH, "-c", "set -- a b c; shift 2; echo \"$# $1\""]), 0, "1 c\n", "")


def limited(megabytes, total=True):
    """Starts the shell with little memory: an address-space limit, or for the sanitizer
    build (whose shadow memory needs a vast address space) the allocator's own limits: on
    the size of one block and, when total is set, on the whole (which stays reached once
    reached, since the allocator keeps freed blocks in quarantine)."""
    if SANITIZED:
        opts = os.environ.get("ASAN_OPTIONS", "")
        rss = f":soft_rss_limit_mb={megabytes * 4}" if total else ""
        extra = {"ASAN_OPTIONS": f"{opts}:allocator_may_return_null=1:max_allocation_size_mb={megabytes}"
                                 f"{rss}:detect_leaks=0"}
        return extra, None

    def preexec():
        lim = megabytes * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (lim, lim))
    return None, preexec


@row
def memory_exhaustion_is_reported_and_the_shell_goes_on():
    extra, preexec = limited(40)
    # A value that doubles until it no longer fits: the script ends with status 2.  Which
    # allocation fails first depends on the memory layout: one in the expansion names the
    # script, one in the assignment (a command without a name) does not.
    grow = "x=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; while :; do x=$x$x; done\necho after\n"
    with open("grow", "w") as f:
        f.write(grow)
    expect(run([SH, "grow"], extra_env=extra, preexec=preexec), 2, "", re.compile(r"(grow: )?Out of space\n"))
    # Many small variables: the message needs no allocation of its own.
    many = ('i=0; v=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n'
            'while :; do eval "v$i=\\$v$i"; i=$(exp $i + 1); done\n')
    with open("many", "w") as f:
        f.write(many)
    # Under the sanitizer's total limit every later allocation fails too, so a builtin that
    # reports and goes on may be followed by the failure that ends the script.
    expect(run([SH, "many"], extra_env=extra, preexec=preexec), 2, "", re.compile(r"((\w+: )?Out of space\n)+"))
    # Interactively, the command fails and the next one runs.
    extra, preexec = limited(40, total=False)
    st, out, err = run([SH, "-i"], stdin=(grow + "echo alive\n").encode(), extra_env={**(extra or {}), "PS1": ""},
                       preexec=preexec)
    check(st == 0 and out == "after\nalive\n", f"interactive: status {st}, stdout {out!r}, stderr {err[:300]!r}")
    check(err == "Out of space\n", f"interactive: stderr {err[:300]!r}")
    # Captured output of a builtin whose error output is the capture too: the message
    # cannot go into the stream that failed to grow.
    big = "x=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; i=0; while [ $i -lt 19 ]; do x=$x$x; i=$(exp $i + 1); done\n"
    capture = big + 'y=$(echo "$x" "$x" "$x" "$x" 2>&1); echo "s=$?"\n'
    st, out, err = run([SH, "-i"], stdin=(capture + "echo alive\n").encode(), extra_env={**(extra or {}), "PS1": ""},
                       preexec=preexec)
    check(st == 0 and out.endswith("alive\n"), f"capture: status {st}, stdout {out!r}, stderr {err[:300]!r}")
    check("Out of space" in err and "Sanitizer" not in err, f"capture: stderr {err[:300]!r}")


@row
def interrupt_while_the_prompt_recovers():
    with ptyshell.PtyShell(SH, ["-i"]) as p:
        p.expect(r"\$ ")
        # Output stopped (^S), an error whose message cannot be written, then ^C while it
        # waits, then output resumed (^Q).
        p.send(b"\x13")
        p.send("cd /nonexistent/dir\n")
        time.sleep(0.2)   # let the shell reach the blocked write; the result does not depend on it
        p.intr()
        p.send(b"\x11")
        p.send("echo al''ive\n")
        p.expect(r"alive\r?\n")
        p.send("exit\n")
        check(p.wait() in (0, 2, 130), f"status {p.status}")
    with ptyshell.PtyShell(SH, ["-i"]) as p:
        p.expect(r"\$ ")
        p.send("for i in 1 2 3 4 5 6 7 8 9; do cd /nonexistent; done 2>/dev/null; sleep 1\n")
        for _ in range(2000):
            try:
                os.kill(p.pid, signal.SIGINT)
            except ProcessLookupError:
                break
        # The last of the burst may still arrive while the next line is typed, and abandon
        # it as ^C would: type it again until it runs.
        for attempt in range(10):
            p.send("echo al''ive\n")
            try:
                p.expect(r"alive\r?\n", timeout=5)
                break
            except AssertionError:
                check(attempt < 9, "the shell stopped answering after a burst of SIGINT")
        p.send("exit\n")
        p.wait()


@row
def command_name_of_20_megabytes():
    # Its byte sum no longer fits an int.
    script = ("x=$(head -c 20000000 /dev/zero | tr '\\0' z)\n"
              "$x 2>/dev/null; echo \"s=$?\"\n"
              "hash \"$x\" 2>/dev/null; alias \"$x\"=y 2>/dev/null; eval \"$x=1\" 2>/dev/null\n"
              "echo alive\n")
    expect(run([SH, "-c", script]), 0, "s=127\nalive\n")


# ---- hangs and lost statuses -------------------------------------------------------------

@row
def input_of_only_nul_bytes():
    expect(run([SH, "/dev/zero"]), 0, "", "")
    expect(run([SH], stdin=b"\0" * 200000), 0, "", "")
    expect(run([SH, "-i"], extra_env={"ENV": "/dev/zero", "PS1": ""}, stdin=b"echo alive\n"), 0, "alive\n")
    # NULs inside a line are dropped as before.
    expect(run([SH], stdin=b"echo a\0b\n"), 0, "ab\n", "")


@row
def sigchld_ignored_at_start_keeps_every_status():
    # Left ignored, SIGCHLD would let the system reap every child before the shell waits:
    # each command would seem to succeed.  The programs the shell runs get it at default.
    script = """false; echo "false $?"
(exit 3); echo "subshell $?"
x=$(exit 4); echo "substitution $?"
grep -q nothing /dev/null; echo "grep $?"
true | false; echo "pipeline $?"
(exit 5) & wait $!; echo "wait $?"
python3 -c 'import signal; print("child", signal.getsignal(signal.SIGCHLD) == signal.SIG_DFL)'
echo alive"""
    expect(run([SH, "-c", script], preexec=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN)), 0,
           "false 1\nsubshell 3\nsubstitution 4\ngrep 1\npipeline 1\nwait 5\nchild True\nalive\n", "")


def processowners():
    """The user id of every process, one entry per process."""
    owners = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                owners.append(os.stat(f"/proc/{name}").st_uid)
            except OSError:
                pass
    return owners


def unuseduid():
    """A user id that no account and no process has."""
    taken = set(processowners())
    with open("/etc/passwd") as f:
        taken.update(int(line.split(":")[2]) for line in f if line.count(":") >= 3)
    return next(uid for uid in range(40000, 60000) if uid not in taken)


@row
def finished_jobs_are_reaped_under_a_process_limit():
    # 1000 short background jobs under a limit of 50 processes: the shell reaps the ones
    # that ended before it forks again, and keeps their statuses for wait.  The limit counts
    # every process of the user, so a root run takes a user id of its own (root itself is
    # not limited).
    script = """(exit 7) & first=$!
i=0
while case $i in 1000) false;; *) true;; esac; do
  true &
  i=$(($i+1))
done
wait $first; echo "first $?"
wait; echo "all $?"
echo alive"""
    if os.geteuid() == 0:
        uid = unuseduid()
        os.chmod(".", 0o755)

        def limited():
            resource.setrlimit(resource.RLIMIT_NPROC, (50, 50))
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
    else:
        mine = processowners().count(os.geteuid())

        def limited():
            resource.setrlimit(resource.RLIMIT_NPROC, (mine + 50, mine + 50))
    expect(run([SH, "-c", script], preexec=limited), 0, "first 7\nall 0\nalive\n", "")


# ---- unsafe handling ---------------------------------------------------------------------

@row
def set_id_copy_gives_up_its_privileges():
    if os.geteuid() != 0:
        print("  (skipped: making a set-id copy owned by another user needs root)")
        return
    copy = os.path.join(os.getcwd(), "setid-sh")
    shutil.copy(SH, copy)
    os.chown(copy, 65534, 65534)
    os.chmod(copy, 0o6755)
    os.chmod(os.getcwd(), 0o755)
    with open(".profile", "w") as f:
        f.write("echo profile-ran\n")
    with open("envfile", "w") as f:
        f.write("echo env-ran\n")
    ids = "while read k a b c d; do case $k in Uid:|Gid:) echo $k $a $b $c $d;; esac; done </proc/$$/status"
    st, out, err = run([copy, "-c", ids], extra_env={"ENV": os.path.abspath("envfile")})
    check(st == 0, f"status {st}, stderr {err!r}")
    check(out == "Uid: 0 0 0 0\nGid: 0 0 0 0\n", f"ids after start-up: {out!r}")
    st, out, err = run([copy, "-i"], stdin=b"echo alive\n", extra_env={"ENV": os.path.abspath("envfile"), "PS1": ""})
    check("env-ran" not in out and "alive\n" in out, f"a set-id shell ran ENV: {out!r}")


@row
def ifs_is_not_imported():
    table = [
        ("x", 'a=axb; set -- $a; echo $#', "1\n"),
        ("", 'a="a b"; set -- $a; echo $#', "2\n"),
        (":", 'printf "[%s]" "$IFS"', "[ \t\n]"),
    ]
    for value, script, out in table:
        expect(run([SH, "-c", script], extra_env={"IFS": value}), 0, out, "")
    expect(run([SH, "-c", 'IFS=:; a=a:b; set -- $a; echo $#'], extra_env={"IFS": "x"}), 0, "2\n", "")


@row
def relative_path_entries_warn_root():
    if os.geteuid() != 0:
        print("  (skipped: the warning is for root)")
        return
    warn = "sh: warning: running as root with dot in PATH\n"
    table = [
        ("PATH=./bin:/usr/bin", warn), ("PATH=bin:/usr/bin", warn), ("PATH=../x", warn),
        ("PATH=/usr/bin:", warn), ("PATH=.", warn), ("PATH=/usr/bin:/bin", ""),
        ("PATH=/bin:%builtin", ""),
    ]
    for assign, err in table:
        expect(run([SH, "-c", assign + "; echo alive"]), 0, "alive\n", err)



@row
def fc_temporary_name_is_one_word():
    # The temporary file's directory comes from TMPDIR; its name reaches the editor as one
    # word, so neither a command in it nor a blank changes what runs.
    with open("fced", "w") as f:
        f.write('echo "args $#" >&2; echo "echo edited" >"$1"\n')
    for d in ("x;echo INJECTED;", "a b", "$(echo INJECTED)", "q'uote"):
        os.makedirs(d, exist_ok=True)
        tmp = os.path.join(os.getcwd(), d) + "/"
        script = b'echo first\nfc -e "$SH ./fced"\necho alive\n'
        expect(run([SH, "-i"], stdin=script, extra_env={"TMPDIR": tmp, "PS1": "", "SH": SH}), 0,
               "first\nedited\nalive\n", "args 1\necho edited\n")
        check(os.listdir(d) == [], f"{d!r}: left {os.listdir(d)!r}")
    alive()


def sanitized(path):
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


def start(sh):
    global SH, SANITIZED
    SH = sh
    SANITIZED = sanitized(sh)


if __name__ == "__main__":
    # Every row ends by checking that a new shell still answers.
    sys.exit(run_table(ROWS, "hostile-", start, after=alive))
