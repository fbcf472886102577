#!/usr/bin/env python3
"""Interrupts and signals in an interactive shell, driven through a pseudo-terminal.

Words are echoed with an empty quote inside (al""ive) so that the terminal's echo of
the typed line never matches what the shell prints.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyshell import PtyShell, default_env, main, shell_path  # noqa: E402

SH = shell_path()
PROMPT = r"\$ "


def start():
    p = PtyShell(SH, ["-i"], default_env(SH=SH))
    p.expect(PROMPT)
    return p


def alive(p, word="alive"):
    """The shell still reads and runs commands."""
    half = len(word) // 2
    p.send('echo %s""%s\n' % (word[:half], word[half:]))
    p.expect(r"\n%s\r?\n" % word)
    p.expect(PROMPT)


def test_interrupt_at_prompt_gives_fresh_prompt():
    with start() as p:
        p.send("echo never")   # typed but not entered
        p.reading()
        p.intr()
        p.expect(r"\r?\n" + PROMPT)
        alive(p)
        p.send("exit 0\n")
        assert p.wait() == 0


def test_interrupt_abandons_builtin_loop():
    with start() as p:
        p.reading()
        p.send("i=0; while :; do i=$(($i+1)); done; echo not""reached\n")
        p.running()
        time.sleep(0.5)
        p.intr()
        m = p.expect(r"(notreached)?\r?\n" + PROMPT)
        assert m.group(1) is None, "the rest of the command line ran"
        p.send('case $i in 0) echo lo""op never ran;; *) echo lo""op ran;; esac\n')
        p.expect(r"\nloop ran\r?\n")
        p.expect(PROMPT)
        alive(p)


def test_interrupt_abandons_function_and_restores_output():
    with start() as p:
        p.send("cd \"$(mktemp -d)\"\n")
        p.expect(PROMPT)
        p.send("fds() { find /proc/$$/fd -mindepth 1 -printf '%f %l\\n' >\"$1\"; }\n")
        p.expect(PROMPT)
        p.send("f() { while :; do :; done; }\n")
        p.expect(PROMPT)
        p.reading()
        p.send("fds before; f >out 3>other 7<&0\n")
        p.running()
        time.sleep(0.5)
        p.intr()
        p.expect(r"\r?\n" + PROMPT)
        # standard output is the terminal again, and every descriptor is as it was
        alive(p, "visible")
        p.send('fds after; cmp before after && echo sa""me\n')
        p.expect(r"\nsame\r?\n")


def test_interrupt_ends_foreground_program():
    with start() as p:
        p.reading()
        p.send("sleep 30; echo not""reached\n")
        p.running()
        time.sleep(0.5)
        started = time.monotonic()
        p.intr()
        m = p.expect(r"(notreached)?\r?\n" + PROMPT, timeout=10)
        assert m.group(1) is None
        assert time.monotonic() - started < 10
        alive(p)


def test_interrupt_trap_runs_between_commands():
    with start() as p:
        p.send("trap 'echo cau""ght' 2\n")
        p.expect(PROMPT)
        p.reading()
        p.send("sleep 30; echo af""ter\n")
        p.running()
        time.sleep(0.5)
        p.intr()
        p.expect(r"caught\r?\n")
        p.expect(r"after\r?\n")
        p.expect(PROMPT)
        alive(p)


def test_ignored_interrupt_and_its_reset():
    with start() as p:
        p.send("trap '' 2\n")
        p.expect(PROMPT)
        p.reading()
        p.send("sleep 1; echo sl""ept\n")
        p.running()
        time.sleep(0.3)
        p.intr()   # ignored by the shell and by the program
        p.expect(r"slept\r?\n")
        p.expect(PROMPT)
        p.send("trap 2\n")
        p.expect(PROMPT)
        p.send("echo never")
        p.reading()
        p.intr()   # caught again: the line is abandoned
        p.expect(r"\r?\n" + PROMPT)
        alive(p)


def test_interactive_shell_ignores_term_and_quit():
    with start() as p:
        p.send("kill -TERM $$; kill -QUIT $$\n")
        p.expect(PROMPT)
        alive(p)


def test_children_get_default_actions_back():
    with start() as p:
        p.send("\"$SH\" -c 'kill -TERM $$; echo sur""vived'; echo \"st""atus $?\"\n")
        p.expect(r"\nstatus 143\r?\n")
        p.expect(PROMPT)
        p.send("\"$SH\" -c 'kill -INT $$; echo sur""vived'; echo \"st""atus $?\"\n")
        # the child dies of SIGINT; the shell then acts as if it got one itself and
        # abandons the rest of the line
        m = p.expect(r"(status \d+)?\r?\n" + PROMPT)
        assert m.group(1) is None, "the rest of the line ran: " + m.group(1).decode()
        alive(p)


if __name__ == "__main__":
    main([
        test_interrupt_at_prompt_gives_fresh_prompt,
        test_interrupt_abandons_builtin_loop,
        test_interrupt_abandons_function_and_restores_output,
        test_interrupt_ends_foreground_program,
        test_interrupt_trap_runs_between_commands,
        test_ignored_interrupt_and_its_reset,
        test_interactive_shell_ignores_term_and_quit,
        test_children_get_default_actions_back,
    ])
