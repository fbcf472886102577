#!/usr/bin/env python3
"""Job control at a terminal: background jobs announced and reported, ^Z, fg and bg, the
notify option, the stopped-jobs warning, and a shell that never stops itself."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyshell import PtyShell, default_env, main, scratchdir, shell_path  # noqa: E402

SH = shell_path()
PROMPT = r"\$ "
NL = r"\r?\n"


def started(p, command, n=1):
    """Type a background command; returns the pid the shell announced for job n."""
    p.send(command + "\n")
    m = p.expect(r"\[%d\] (\d+)" % n + NL)
    p.expect(PROMPT)
    return int(m.group(1))


def taskstates(pid):
    """The states of every thread of process pid (a sanitizer build runs more than one);
    empty once the process is gone."""
    states = set()
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return states
    for t in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, t)) as f:
                states.add(f.read().rsplit(")", 1)[1].split()[0])
        except OSError:
            pass
    return states


def awaitstate(pid, wanted):
    """Wait until every thread of process pid is in one of the states wanted (with
    "gone" standing for a process that no longer exists)."""
    deadline = time.monotonic() + 10
    while True:
        states = taskstates(pid) or {"gone"}
        if states <= wanted:
            return
        if time.monotonic() > deadline:
            raise AssertionError("process %d is in states %s" % (pid, states))
        time.sleep(0.01)


def procstat(pid):
    """The fields of /proc/PID/stat after the command name: state, ppid, pgrp, session,
    tty, tpgid ..."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()


def ignores(pid, sig):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("SigIgn:"):
                return int(line.split()[1], 16) >> (sig - 1) & 1
    return 0


def foreground(p, comm):
    """Wait until a process named comm in the shell's session leads the terminal's
    foreground group and no longer ignores SIGTSTP: the job has the terminal and ^Z stops
    it.  Returns its pid."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open("/proc/%s/comm" % name) as f:
                    if f.read().strip() != comm:
                        continue
                st = procstat(int(name))
                if (int(st[3]) == p.pid and int(st[2]) == int(name) and int(st[5]) == int(name)
                        and not ignores(int(name), signal.SIGTSTP)):
                    return int(name)
            except OSError:
                continue
        time.sleep(0.01)
    raise AssertionError("no %s in the foreground" % comm)


def shell(*args):
    return PtyShell(SH, ["-i", *args], cwd=scratchdir("shjobs."))


def test_background_jobs_announced_and_reported():
    with shell() as p:
        p.expect(PROMPT)
        pid = started(p, "sleep 5 &")
        p.send("echo pid=$!\n")
        p.expect(r"pid=%d" % pid + NL)
        p.expect(PROMPT)
        # A job that ended while the shell waited for nothing is reported before the
        # next prompt.
        p.send("mkfifo go\n")
        p.expect(PROMPT)
        reader = started(p, "read x <go &", 2)
        with open(os.path.join(p.cwd, "go"), "w") as f:
            f.write("x\n")
        awaitstate(reader, {"Z", "X", "gone"})   # ended, not yet reaped
        p.send("\n")
        p.expect(r"\[2\] %d Done +read x <go" % reader + NL)
        p.expect(PROMPT)
        p.send("kill %1; wait %1; echo \"killed $?\"\n")
        p.expect(r"killed 143" + NL)
        p.expect(r"\[1\] %d Terminated +sleep 5" % pid + NL)
        p.expect(PROMPT)
        p.send("(exit 4) & wait $!; jobs\n")
        p.expect(r"\[1\] \d+" + NL + r"\[1\] \d+ Exit 4 +\(exit 4\)" + NL)
        p.expect(PROMPT)
        p.send("exit\n")
        assert p.wait() == 0


def test_stop_then_bg_then_fg():
    with shell() as p:
        p.expect(PROMPT)
        # The job reads the terminal, so it can only finish in the foreground.
        p.send("rd() { read line; echo \"got $line\"; }; (rd; exit 3)\n")
        p.expect(r"\(rd; exit 3\)" + NL)
        job = foreground(p, "sh")
        p.susp()
        p.expect(r"\[1\] %d Stopped +\(rd; exit 3\)" % job + NL)
        p.expect(PROMPT)
        p.send("echo status $?\n")
        p.expect(r"status 148" + NL)
        p.expect(PROMPT)
        p.send("jobs\n")
        p.expect(r"\[1\] \d+ Stopped +\(rd; exit 3\)" + NL)
        p.expect(PROMPT)
        # In the background it stops again as soon as it reads.
        p.send("bg\n")
        p.expect(r"\[1\] \(rd; exit 3\)" + NL)
        awaitstate(job, {"T"})
        p.send("jobs\n")
        p.expect(r"jobs" + NL + r"\[1\] %d Stopped \(input\) +\(rd; exit 3\)" % job + NL)
        p.expect(PROMPT)
        p.send("fg %1\n")
        p.expect(r"\(rd; exit 3\)" + NL)
        p.send("typed\n")
        p.expect(r"got typed" + NL)
        p.expect(PROMPT)
        p.send("echo status $?\n")
        p.expect(r"status 3" + NL)
        p.expect(PROMPT)
        p.send("jobs; echo listed\n")
        m = p.expect(r"(?s)(.*)listed" + NL)
        assert b"[1]" not in m.group(1), m.group(1)
        p.expect(PROMPT)
        p.send("exit\n")
        assert p.wait() == 0


def test_pipefail_under_job_control():
    with shell("-o", "pipefail") as p:
        p.expect(PROMPT)
        p.send("(exit 3) | true; echo \"fg $?\"\n")
        p.expect(r"fg 3" + NL)
        p.expect(PROMPT)
        # It lasts until wait runs: a job that ends before the next prompt is reported there
        # and forgotten.
        p.send("(sleep 1; exit 5) | true &\n")
        p.expect(r"\[1\] \d+" + NL)
        p.expect(PROMPT)
        p.send("wait %1; echo \"wait $?\"\n")
        p.expect(r"wait 5" + NL)
        p.expect(PROMPT)
        # A pipeline stopped in a read of the terminal and resumed: the line typed after the
        # prompt goes whole to the shell, the next one to the job, and its status is still
        # the failing member's.
        p.send("rd() { read line; echo \"got $line\"; }; (rd; exit 4) | cat\n")
        foreground(p, "sh")
        p.susp()
        p.expect(r"Stopped")
        p.expect(PROMPT)
        p.send("fg %1\n")
        p.expect(r"\(rd; exit 4\) \| cat" + NL)
        p.send("typed\n")
        p.expect(r"got typed" + NL)
        p.expect(PROMPT)
        p.send("echo \"status $?\"; ! (exit 3) | true; echo \"negated $?\"\n")
        p.expect(r"status 4" + NL + r"negated 0" + NL)
        p.expect(PROMPT)
        p.send("exit\n")
        assert p.wait() == 0


# Turns echo off, then reads a line and says whether echo was still off.
QUIET = ("import sys, termios; a = termios.tcgetattr(0); a[3] &= ~termios.ECHO; "
         "termios.tcsetattr(0, termios.TCSANOW, a); print('quiet', flush=True); "
         "line = sys.stdin.readline().strip(); "
         "print('read', line, 'echo', bool(termios.tcgetattr(0)[3] & termios.ECHO))")


def test_stopped_program_keeps_its_terminal_modes():
    # The shell reads with its own modes while the job is stopped; fg gives the job back
    # the modes it stopped with.
    with shell() as p:
        p.expect(PROMPT)
        p.send("python3 -c \"%s\"\n" % QUIET)
        p.expect(r"quiet" + NL)
        p.susp()
        p.expect(r"Stopped +python3 .*" + NL)
        p.expect(PROMPT)
        p.send("echo visible\n")
        p.expect(r"echo visible" + NL + r"visible" + NL)
        p.expect(PROMPT)
        p.send("fg\n")
        p.expect(r"python3 .*" + NL)
        foreground(p, "python3")
        p.send("secret\n")
        m = p.expect(r"(?s)(.*)read secret echo False" + NL)
        assert b"secret" not in m.group(1), m.group(1)
        p.expect(PROMPT)
        p.send("exit\n")
        assert p.wait() == 0


def test_notify_reports_at_once():
    with shell() as p:
        p.expect(PROMPT)
        p.send("set -b; mkfifo go go2 back\n")
        p.expect(PROMPT)
        started(p, "read x <go &")
        # Nothing more is typed: the report comes while the shell waits at the prompt.
        with open(os.path.join(p.cwd, "go"), "w") as f:
            f.write("now\n")
        p.expect(r"\[1\] \d+ Done +read x <go" + NL)
        p.expect(PROMPT)
        # And while the shell waits for a foreground job, which goes on until the report
        # has been seen.
        p.send("read x <go2 & cat back; echo after\n")
        p.expect(r"\[1\] \d+" + NL)
        with open(os.path.join(p.cwd, "go2"), "w") as f:
            f.write("now\n")
        p.expect(r"\[1\] \d+ Done +read x <go2" + NL)
        with open(os.path.join(p.cwd, "back"), "w") as f:
            f.write("y\n")
        p.expect(r"y" + NL + r"after" + NL)
        p.expect(PROMPT)
        p.send("set +b; set -o | grep notify\n")
        p.expect(r"notify +off" + NL)
        p.expect(PROMPT)
        p.send("exit\n")
        assert p.wait() == 0


def test_notify_at_the_line_editor():
    # The editor is waiting for a key: the report comes, then the half-typed line is drawn
    # again and can be finished.
    cwd = scratchdir("shjobs.")
    with PtyShell(SH, ["-i", "-E", "-b"], default_env(TERM="xterm"), cwd=cwd) as p:
        p.expect(PROMPT)
        p.wait_editing()
        p.send("mkfifo go; read x <go &\r")
        p.expect(r"\[1\] \d+" + NL)
        p.expect(PROMPT)
        p.wait_editing()
        p.send("echo al")
        p.expect("echo al")
        with open(os.path.join(cwd, "go"), "w") as f:
            f.write("now\n")
        p.expect(r"\[1\] \d+ Done +read x <go" + NL)
        p.expect(r"echo al")
        p.send("ive\r")
        p.expect(r"alive" + NL)
        p.expect(PROMPT)
        p.send("exit\r")
        assert p.wait() == 0


def test_interrupts_while_jobs_start_leave_the_terminal_to_the_shell():
    # A burst of SIGINT while a loop starts one program after another: some interrupt
    # abandons the loop after a program got the terminal but before the shell waited for
    # it.  The shell must take the terminal back, or its next read fails and it ends.
    with shell() as p:
        p.expect(PROMPT)
        p.reading()
        p.send("while :; do /bin/true; done\n")
        p.running()
        for _ in range(300):
            os.kill(p.pid, signal.SIGINT)
            time.sleep(0.001)
        # The last of the burst may abandon a line typed meanwhile: type it again.
        for attempt in range(5):
            p.send("echo al''ive\n")
            try:
                p.expect(r"alive" + NL, timeout=3)
                break
            except AssertionError:
                assert attempt < 4, "the shell stopped answering"
        p.send("exit\n")
        p.wait()


def test_exit_with_stopped_jobs_warns_once():
    with shell() as p:
        p.expect(PROMPT)
        p.send("sleep 30\n")
        p.expect(r"sleep 30" + NL)
        foreground(p, "sleep")
        p.susp()
        p.expect(r"\[1\] \d+ Stopped +sleep 30" + NL)
        p.expect(PROMPT)
        p.send("exit\n")
        p.expect(r"You have stopped jobs\." + NL)
        p.expect(PROMPT)
        p.send("exit 6\n")
        assert p.wait() == 6


def test_shell_started_by_a_shell_without_job_control():
    # The outer shell (monitor off) runs the inner one in its own process group, as make
    # does.  The inner shell takes the terminal and never stops, neither for ^Z at its
    # prompt nor for the stop signals sent to it (the outer shell, which started the pty
    # session, would not stop for them anyway); its job stops and is killed; when it
    # leaves, the outer shell has the terminal again.
    with shell("+m") as p:
        p.expect(PROMPT)
        # Quoted so that the echoed line does not show the inner prompt.
        p.send("PS1='i''n$ ' %s -i\n" % SH)
        p.expect(r"in\$ ")
        p.send("echo pid $$\n")
        inner = int(p.expect(r"pid (\d+)" + NL).group(1))
        p.expect(r"in\$ ")
        p.susp()
        for sig in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            os.kill(inner, sig)
        p.send("echo alive\n")
        p.expect(r"alive" + NL)
        p.expect(r"in\$ ")
        p.send("sleep 30\n")
        p.expect(r"sleep 30" + NL)
        job = foreground(p, "sleep")
        p.susp()
        p.expect(r"\[1\] %d Stopped +sleep 30" % job + NL)
        p.expect(r"in\$ ")
        # A stopped job that kill ends is continued so that it can end.
        p.send("kill %1; wait %1; echo \"killed $?\"\n")
        p.expect(r"killed 143" + NL)
        p.expect(r"in\$ ")
        p.send("exit 0\n")
        p.expect(PROMPT)
        p.send("read x; echo \"outer read $x\"\n")
        p.send("line\n")
        p.expect(r"outer read line" + NL)
        p.expect(PROMPT)
        p.send("exit\n")
        assert p.wait() == 0


if __name__ == "__main__":
    main([test_background_jobs_announced_and_reported, test_stop_then_bg_then_fg,
          test_stopped_program_keeps_its_terminal_modes, test_notify_reports_at_once,
          test_notify_at_the_line_editor,
          test_interrupts_while_jobs_start_leave_the_terminal_to_the_shell,
          test_exit_with_stopped_jobs_warns_once,
          test_shell_started_by_a_shell_without_job_control, test_pipefail_under_job_control])
