#!/usr/bin/env python3
"""Start-up on a terminal: which command lines make an interactive shell, the start-up
files of an interactive shell abandoned by an error or an interrupt, and the limit on
ignored ends of input."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyshell import PtyShell, default_env, main, scratchdir, shell_path  # noqa: E402

SH = shell_path()
PROMPT = r"\$ "


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def test_no_arguments_on_a_terminal_is_interactive():
    with PtyShell(SH, []) as p:
        p.expect(PROMPT)
        p.send("echo flags=[$-]\n")
        p.expect(r"flags=\[ims\]\r?\n")
        p.expect(PROMPT)
        p.send("exit 3\n")
        assert p.wait() == 3


def test_stdin_option_on_a_terminal_is_interactive():
    with PtyShell(SH, ["-s", "a", "b c"]) as p:
        p.expect(PROMPT)
        p.send("echo flags=[$-] [$1] [$2] $#\n")
        p.expect(r"flags=\[ims\] \[a\] \[b c\] 2\r?\n")
        p.expect(PROMPT)
        p.send("exit\n")
        assert p.wait() == 0


def test_a_script_on_a_terminal_is_not_interactive():
    # No prompt, no interactive letters; the script reads the terminal, and an
    # interrupt ends it at once, without its EXIT trap.
    d = scratchdir()
    script = write(os.path.join(d, "script"),
                   'trap "echo exit trap ran" 0\n'
                   'echo "flags=[$-]"\n'
                   'read x; echo "got=$x"\n'
                   'read y; echo not reached\n')
    with PtyShell(SH, [script]) as p:
        p.expect(r"flags=\[\]\r?\n")
        p.send("hello\n")
        p.expect(r"hello\r?\ngot=hello\r?\n")
        p.reading()
        time.sleep(0.3)
        p.intr()
        assert p.wait() == 130
        assert b"exit trap ran" not in p.buf and b"not reached" not in p.buf, p.buf
        assert b"$ " not in p.buf, p.buf


def test_command_lines_that_are_not_interactive_on_a_terminal():
    # Each shell prints its flags and reads one line from the terminal; none prompts.
    cmd = 'echo "flags=[$-]"; read x; echo "got=$x"'
    for args in (["-c", cmd], ["+i", "-c", cmd]):
        with PtyShell(SH, args) as p:
            p.expect(r"flags=\[\]\r?\n")
            p.send("line\n")
            p.expect(r"line\r?\ngot=line\r?\n")
            assert p.wait() == 0
            assert b"$ " not in p.buf, (args, p.buf)
    # +i with standard input: reads commands without prompting.
    with PtyShell(SH, ["+i"]) as p:
        time.sleep(0.3)
        p.send("echo flags=[$-]\n")
        p.expect(r"flags=\[s\]\r?\n")
        p.send("exit 4\n")
        assert p.wait() == 4
        assert b"$ " not in p.buf, p.buf


def test_both_descriptors_must_be_terminals():
    # Standard input on the terminal but standard output a pipe, and the reverse:
    # neither shell is interactive.
    outer = ("%s | cat; echo 'echo \"two=[$-]\"' | %s >/dev/tty; echo outer done"
             % (SH, SH))
    with PtyShell(SH, ["-c", outer]) as p:
        time.sleep(0.3)
        p.send('echo "flags=[$-]"\n')
        p.expect(r"flags=\[s\]\r?\n")
        p.eof()
        p.expect(r"two=\[s\]\r?\nouter done\r?\n")
        assert p.wait() == 0
        assert b"$ " not in p.buf, p.buf


def test_interrupt_in_env_file_goes_on_to_the_prompt():
    d = scratchdir()
    envfile = write(os.path.join(d, "envfile"),
                    "echo env start\nwhile :; do :; done\necho env rest\n")
    with PtyShell(SH, [], default_env(ENV=envfile)) as p:
        p.expect(r"env start\r?\n")
        p.running()
        time.sleep(0.3)
        p.intr()
        p.expect(r"\r?\n" + PROMPT)
        p.send("echo alive\n")
        p.expect(r"alive\r?\n")
        p.expect(PROMPT)
        p.send("exit\n")
        assert p.wait() == 0
        assert b"env rest" not in p.buf, p.buf


def test_error_in_system_profile_of_interactive_login_shell():
    # The rest of the system profile is abandoned; .profile and ENV still run.
    d = scratchdir()
    reg = os.path.join(d, "reg", "Machine", "SOFTWARE", "Quorrin", "Zelnar")
    os.makedirs(reg)
    os.makedirs(os.path.join(d, "root", "etc"))
    write(os.path.join(reg, "InstallRoot"), "1\n%s/root/" % d)
    write(os.path.join(d, "root", "etc", "profile"),
          "echo system start\n. ./nosuchfile\necho system rest\n")
    write(os.path.join(d, ".profile"), "echo personal profile\n")
    envfile = write(os.path.join(d, "envfile"), "echo env file\n")
    env = default_env(home=d, ZELNAR_REGISTRY=os.path.join(d, "reg"), ENV=envfile)
    with PtyShell(SH, ["-l"], env) as p:
        p.expect(r"system start\r?\n\.: Can't open \./nosuchfile\r?\n"
                 r"personal profile\r?\nenv file\r?\n" + PROMPT)
        p.send("exit 0\n")
        assert p.wait() == 0
        assert b"system rest" not in p.buf, p.buf


def test_login_shell_reads_home_profile_and_the_expanded_env():
    # $HOME/.profile runs, a .profile of the directory the shell starts in does not; the
    # value of ENV is expanded; an error in a start-up file names the file and the line.
    home = scratchdir()
    planted = scratchdir()
    write(os.path.join(home, ".profile"), "echo home profile\nRC=shrc\n")
    write(os.path.join(planted, ".profile"), "echo planted profile\n")
    write(os.path.join(home, "shrc"), "echo env file $RC\nfi\necho not reached\n")
    # An install root without a system profile.
    reg = os.path.join(home, "reg", "Machine", "SOFTWARE", "Quorrin", "Zelnar")
    os.makedirs(reg)
    write(os.path.join(reg, "InstallRoot"), "1\n%s/root/" % home)
    env = default_env(home=home, ENV="$HOME/$RC", ZELNAR_REGISTRY=os.path.join(home, "reg"))
    with PtyShell(SH, ["-l"], env, cwd=planted) as p:
        p.expect(r"home profile\r?\nenv file shrc\r?\n")
        p.expect(r"%s/shrc: 2: Syntax error: [^\r\n]*\r?\n" % home + PROMPT)
        p.send("echo alive\n")
        p.expect(r"alive\r?\n" + PROMPT)
        p.send("exit 0\n")
        assert p.wait() == 0
        assert b"planted" not in p.buf and b"not reached" not in p.buf, p.buf


def test_ignoreeof_gives_up_after_fifty_messages_in_a_row():
    # A blank line does not break the row; a command does.
    def ignored(p, n):
        for _ in range(n):
            p.eof()
            p.expect(r'\r?\nUse "exit" to leave shell\.\r?\n' + PROMPT)

    with PtyShell(SH, ["-o", "ignoreeof"]) as p:
        p.expect(PROMPT)
        ignored(p, 30)
        p.send("false\n")
        p.expect(PROMPT)
        ignored(p, 30)
        p.send("\n")
        p.expect(PROMPT)
        ignored(p, 20)
        p.eof()
        assert p.wait() == 1


if __name__ == "__main__":
    main([test_no_arguments_on_a_terminal_is_interactive,
          test_stdin_option_on_a_terminal_is_interactive,
          test_a_script_on_a_terminal_is_not_interactive,
          test_command_lines_that_are_not_interactive_on_a_terminal,
          test_both_descriptors_must_be_terminals,
          test_interrupt_in_env_file_goes_on_to_the_prompt,
          test_error_in_system_profile_of_interactive_login_shell,
          test_login_shell_reads_home_profile_and_the_expanded_env,
          test_ignoreeof_gives_up_after_fifty_messages_in_a_row])
