#!/usr/bin/env python3
"""Interactive start-up and command loop: the prompt, errors and interrupts that return
to it, end of input with and without ignoreeof, job reports before the prompt."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyshell import PtyShell, default_env, main, shell_path  # noqa: E402

SH = shell_path()
PROMPT = r"\$ "


def test_prompt_and_command():
    with PtyShell(SH, ["-i"]) as p:
        p.expect(PROMPT)
        p.send("echo hello; echo $((1+2))\n")
        p.expect(r"hello\r?\n3\r?\n")
        p.expect(PROMPT)
        p.send("exit 7\n")
        assert p.wait() == 7


def test_error_returns_to_prompt():
    with PtyShell(SH, ["-i"]) as p:
        p.expect(PROMPT)
        p.send("nosuchcmd\n")
        p.expect(r"nosuchcmd: not found\r?\n")
        p.expect(PROMPT)
        p.send(". ./missing-file; echo not reached\n")
        p.expect(r"\.: Can't open \./missing-file\r?\n")
        p.expect(PROMPT)
        p.send(")\n")
        p.expect(r"Syntax error")
        p.expect(PROMPT)
        p.send("echo status $?\n")
        p.expect(r"status 2\r?\n")
        p.expect(PROMPT)
        p.send("exit\n")
        assert p.wait() == 0


def test_interrupt_returns_to_prompt():
    with PtyShell(SH, ["-i"]) as p:
        p.expect(PROMPT)
        p.reading()
        p.send("while :; do :; done\n")
        p.running()
        p.intr()
        p.expect(PROMPT)
        p.send("echo alive\n")
        p.expect(r"alive\r?\n")
        p.send("exit 0\n")
        assert p.wait() == 0


def test_interrupt_of_a_program():
    with PtyShell(SH, ["-i"]) as p:
        p.expect(PROMPT)
        p.reading()
        p.send("sleep 30; echo not reached\n")
        p.expect(r"sleep 30; echo not reached\r?\n")
        p.running()
        time.sleep(0.5)
        p.intr()
        p.expect(PROMPT)
        p.send("echo status $?\n")
        p.expect(r"status 130\r?\n")
        p.send("exit 0\n")
        assert p.wait() == 0


def test_foreground_program_reads_the_terminal():
    with PtyShell(SH, ["-i"]) as p:
        p.expect(PROMPT)
        p.send("cat\n")
        p.expect(r"cat\r?\n")
        p.send("typed line\n")
        p.expect(r"typed line\r?\n")
        p.eof()
        p.expect(PROMPT)
        p.send("exit 0\n")
        assert p.wait() == 0


def test_terminal_opened_with_rdwr_on_the_shells_own_descriptor():
    # Under job control the shell keeps the terminal on a descriptor of its own from 10 up;
    # the user's descriptors 10 to 12 take its place, and jobs still get the terminal.
    with PtyShell(SH, ["-i"]) as p:
        p.expect(PROMPT)
        p.send("exec 10<>/dev/tty 11<>/dev/tty 12<>/dev/tty; echo via 10 >&10\n")
        p.expect(r"via 10\r?\n")
        p.expect(PROMPT)
        p.send("read x <&12; echo \"got $x\" >&11\n")
        p.send("typed\n")
        p.expect(r"got typed\r?\n")
        p.expect(PROMPT)
        p.send("exec 10>&- 11>&- 12>&-; cat\n")
        p.send("to cat\n")
        p.expect(r"to cat\r?\n(.*\r?\n)?to cat\r?\n")
        p.eof()
        p.expect(PROMPT)
        p.send("echo status $?\n")
        p.expect(r"status 0\r?\n")
        p.send("exit 0\n")
        assert p.wait() == 0


def test_end_of_input_leaves_with_last_status():
    with PtyShell(SH, ["-i"]) as p:
        p.expect(PROMPT)
        p.send("false\n")
        p.expect(PROMPT)
        p.eof()
        assert p.wait() == 1


def test_ignoreeof():
    with PtyShell(SH, ["-i"]) as p:
        p.expect(PROMPT)
        p.send("set -o ignoreeof\n")
        p.expect(PROMPT)
        p.eof()
        p.expect(r'Use "exit" to leave shell\.\r?\n')
        p.expect(PROMPT)
        p.send("echo still here\n")
        p.expect(r"still here\r?\n")
        p.send("exit 5\n")
        assert p.wait() == 5


def test_interrupt_after_failed_builtin_in_substitution():
    # A builtin that fails inside $(...) must leave interrupts deliverable: the
    # interrupt key still abandons a wait for a background job at once.
    with PtyShell(SH, ["-i"]) as p:
        p.expect(PROMPT)
        p.reading()
        p.send("x=$(exp 1/0); sleep 5 & wait; echo wai""ted\n")
        p.running()
        time.sleep(0.5)
        p.intr()
        m = p.expect(r"(?s)(.*?)" + PROMPT, timeout=2)
        assert b"\nwaited" not in m.group(1), m.group(1)
        p.send("exit 0\n")
        assert p.wait() == 0


def test_underscore_and_job_report():
    with PtyShell(SH, ["-i"]) as p:
        p.expect(PROMPT)
        p.send("echo a b last-word >/dev/null; echo $_\n")
        p.expect(r"last-word\r?\n")
        p.expect(PROMPT)
        # Announced, then reported before the prompt that follows its end: the one after
        # this line, or the one after the wait.
        p.send("(exit 3) &\n")
        p.expect(r"\[1\] \d+\r?\n")
        p.send("wait\n")
        p.expect(r"\[1\] \d+ Exit 3 +\(exit 3\)\r?\n")
        p.expect(PROMPT)
        p.send("sleep 5 | cat 2>&- &\n")
        p.expect(PROMPT)
        p.send("jobs\n")
        m = p.expect(r"\[1\] \d+ +sleep 5\r?\n( +\d+ +)cat 2>&-\r?\n")
        assert len(m.group(1)) == 30, m.group(0)
        p.expect(PROMPT)
        p.send("exit\n")
        assert p.wait() == 0


if __name__ == "__main__":
    main([test_prompt_and_command, test_error_returns_to_prompt,
          test_interrupt_returns_to_prompt, test_interrupt_of_a_program,
          test_foreground_program_reads_the_terminal,
          test_terminal_opened_with_rdwr_on_the_shells_own_descriptor,
          test_end_of_input_leaves_with_last_status,
          test_ignoreeof, test_interrupt_after_failed_builtin_in_substitution,
          test_underscore_and_job_report])
