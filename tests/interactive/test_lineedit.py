"""Line editing at a terminal (options emacs and vi), prompts, completion and the
history file, typed as a person types them."""

import os
import re
import stat

from ptyshell import PtyShell, default_env, main, shell_path

SH = shell_path()
PROMPT = r"\$ "
UP, DOWN, LEFT, RIGHT = "\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C"
ESC, BS, CTRL_A, CTRL_R, CTRL_P, CTRL_N = "\x1b", "\x7f", "\x01", "\x12", "\x10", "\x0e"


def start(mode="-E", env=None, size=(24, 80), editing=True, **extra):
    if env is None:
        env = default_env(TERM="xterm", **extra)
    p = PtyShell(SH, ["-i", mode] if mode else ["-i"], env, cwd=env["HOME"], size=size)
    p.home = env["HOME"]
    p.env = env
    if mode and editing:
        ready(p)
    else:
        p.expect(PROMPT)
    return p


def ready(p, prompt=PROMPT):
    """Wait for a prompt and for the editor to take the terminal."""
    p.expect(prompt)
    p.wait_editing()


def line(p, keys, want):
    """Type keys and Enter; the command's output must be the line `want`, then a prompt."""
    p.send(keys + "\r")
    p.expect(r"\n" + re.escape(want) + r"\r\n")
    ready(p)


def test_arrows_recall_and_edit():
    with start() as p:
        line(p, "echo one", "one")
        line(p, "echo two", "two")
        # up twice: "echo one"; left twice, rub out the o, type X
        line(p, UP + UP + LEFT + LEFT + BS + "X", "Xne")
        line(p, CTRL_P + CTRL_P + CTRL_N + RIGHT + "!", "Xne!")   # ^P ^P ^N: the newest again
        line(p, UP + DOWN + "echo fresh", "fresh")                 # down past the newest: empty
        # what the editor read entered the history as typed lines do
        p.send("fc -ln -4\r")
        p.expect(r"\necho two\r\necho Xne\r\necho Xne!\r\necho fresh\r\n")


def test_ctrl_r_finds_an_older_command():
    with start() as p:
        line(p, "echo needle 1", "needle 1")
        line(p, "echo other", "other")
        line(p, "echo third", "third")
        line(p, CTRL_R + "needle", "needle 1")


def test_vi_mode_basics():
    with start("-V") as p:
        # Esc leaves insert mode on the d; h h to b, l to c, x deletes it, i inserts before d
        line(p, "echo abcd" + ESC + "hhlxiX", "abXd")
        line(p, "echo second", "second")
        # / in command mode searches the history
        p.send(ESC + "/abX\r")
        line(p, "", "abXd")
        # switching at the prompt takes effect at the next line
        p.send("set -o emacs\r")
        ready(p)
        line(p, "echo xy" + CTRL_A + "\x06\x06\x06\x06\x06" + "\x04", "y")   # ^F x5, ^D deletes x


def test_utf8_by_character():
    with start(env=default_env(TERM="xterm", LC_ALL="C.UTF-8")) as p:
        # the backspace takes the whole ñ, the left arrow steps over the whole é
        line(p, "echo añb" + LEFT + BS, "ab")
        line(p, "echo éz" + LEFT + LEFT + "x", "xéz")
        line(p, "echo ü" + CTRL_A + "\x06" * 5 + "\x04" + "u", "u")


def test_ctrl_c_discards_the_line():
    with start() as p:
        p.send("echo half")
        p.expect("half")
        p.intr()
        ready(p)
        line(p, "echo status $?", "status 130")
        # a trap on SIGINT runs at once and a new prompt follows
        p.send("trap 'echo TRAPPED' 2\r")
        ready(p)
        p.send("echo partial")
        p.expect("partial")
        p.intr()
        p.expect(r"\nTRAPPED\r\n")
        ready(p)
        line(p, "echo alive", "alive")


def test_sigint_trap_without_editing():
    with start(mode=None) as p:
        p.send("trap 'echo TRAPPED $?' 2\n")
        p.expect(PROMPT)
        p.send("echo never")
        p.expect("never")
        p.intr()
        p.expect(r"TRAPPED 130\r\n" + PROMPT)
        p.send("echo alive\n")
        p.expect(r"\nalive\r\n")


def test_completion():
    with start() as p:
        home = p.home
        with open(os.path.join(home, "some file.txt"), "w") as f:
            f.write("contents\n")
        for n in ("alpha1", "alpha2"):
            open(os.path.join(home, n), "w").close()
        os.mkdir(os.path.join(home, "dir one"))
        bindir = os.path.join(home, "bin")
        os.mkdir(bindir)
        prog = os.path.join(bindir, "zzuniqprog")
        with open(prog, "w") as f:
            f.write("#!/usr/bin/env bash\necho ran prog\n")
        os.chmod(prog, 0o755)
        p.send("PATH=$HOME/bin:$PATH; zzfn_x() { echo ran fn; }; alias zzal_y='echo ran alias'\r")
        ready(p)
        # a file name with a blank is completed quoted
        line(p, "cat som\t", "contents")
        line(p, "cat ~/som\t", "contents")            # ~ stays as typed
        line(p, "cat $HOME/som\t", "contents")        # and so do variables
        line(p, "cat 'som\t", "contents")             # inside quotes: closed, not escaped
        line(p, "cd di\t; pwd", home + "/dir one")   # a directory gets a slash
        line(p, "cd; echo ok", "ok")
        # command names: a program along PATH, a function, an alias, a builtin
        line(p, "zzuniq\t", "ran prog")
        line(p, "zzfn\t", "ran fn")
        line(p, "zzal\t", "ran alias")
        p.send("zeln\t\r")
        p.expect(r"\nZelnar Commands and Utilities")
        ready(p)
        line(p, "echo x | zzuniq\t", "ran prog")     # after a pipe: command position
        # ambiguous: what the names share is inserted, they are listed, the line comes back
        p.send("echo alp\t")
        p.expect(r"\nalpha1\s+alpha2\r\n")
        p.expect(r"echo alpha")
        line(p, "2", "alpha2")


def test_notify_report_while_editing():
    with start() as p:
        os.mkfifo(os.path.join(p.home, "go"))
        p.send("set -b; read x <go &\r")
        p.expect(r"\[1\] \d+\r\n")
        ready(p)
        p.send("echo typed")
        p.expect("typed")
        with open(os.path.join(p.home, "go"), "w") as f:
            f.write("now\n")
        # the report comes at once, then the prompt and the half-typed line again
        p.expect(r"\[1\] \d+ Done +read x <go\r\n")
        p.expect(PROMPT + "echo typed")
        line(p, " more", "typed more")


def test_resized_terminal_redraws():
    with start(size=(24, 80)) as p:
        text = "echo " + "a" * 30 + "b" * 5
        p.send(text)
        p.expect("bbbbb")
        p.resize(24, 20)
        # the editor redraws the line in rows of 20 columns
        p.expect(r"\$ echo a{13} \ra{17}b{3} \rbb")
        # at 20 columns the line takes two rows: going to its start moves the cursor up
        p.send(CTRL_A)
        p.expect(r"\x1b\[\d*A")
        p.send("\x05\r")                  # ^E, Enter
        p.expect(r"\n" + "a" * 30 + "b" * 5 + r"\r\n")


def test_long_line_read_whole():
    with start() as p:
        word = "x" * 5000
        p.send("v=" + word + "; echo $v | wc -c\r")
        p.expect(r"\n\s*5001\r\n", timeout=60)
        ready(p)
        p.send("fc -ln -1 | wc -c\r")
        p.expect(r"\n\s*5020\r\n")


def test_eof_and_ignoreeof():
    with start() as p:
        p.send("set -o ignoreeof\r")
        ready(p)
        p.eof()
        p.expect(r'Use "exit" to leave shell\.')
        ready(p)
        line(p, "set +o ignoreeof; echo alive", "alive")
        p.eof()
        assert p.wait() == 0
        assert p.buf.endswith(b"\r\n"), p.buf
    with start(mode=None) as p:   # and without the editor
        p.eof()
        assert p.wait() == 0
        assert p.transcript.endswith(b"$ \r\n"), p.transcript


def test_editing_off_reads_as_before():
    # with TERM=dumb the editor is not used: the terminal's own line discipline reads,
    # and an arrow key is text in the line
    for term in ("dumb", "nosuchterminal", ""):
        with start(mode="-E", env=default_env(TERM=term), editing=False) as p:
            p.send("echo a" + UP + "b\n")
            p.expect(r"\na\x1b\[Ab\r\n")
            p.expect(PROMPT)
    with start(mode=None, env=default_env(TERM="xterm")) as p:
        p.send("echo a" + UP + "b\n")
        p.expect(r"\na\x1b\[Ab\r\n")
    with start() as p:   # turned off at the prompt: plain reading from the next line
        p.send("set +o emacs\r")
        p.expect(PROMPT)
        p.send("echo a" + UP + "b\n")
        p.expect(r"\na\x1b\[Ab\r\n")


def test_prompts_are_expanded():
    with start(mode=None) as p:
        p.send("d=here; PS1='[$d ${d} $?] \\$ '; PS2='more $d> '\n")
        p.expect(r"\[here here 0\] \$ ")
        p.send("false\n")
        p.expect(r"\[here here 1\] \$ ")
        p.send("echo '\n")
        p.expect(r"more here> ")
        p.send("x'\n")
        p.expect(r"\[here here 0\] \$ ")
    with start() as p:   # the editor draws the same prompts
        p.send("d=there; PS1='<$d> '\r")
        ready(p, r"<there> ")
        p.send("echo \"\r")
        ready(p, "> ")
        p.send("y\"\r")
        p.expect(r"\ny\r\n<there> ")


def test_prompt_bang_is_the_next_history_number():
    with start(mode=None) as p:
        p.send("x='a!b'; PS1='[! !! $x] '; PS2='!> '\n")
        p.expect(r"\[2 ! a!b\] ")
        p.send("echo '\n")
        p.expect(r"!> ")     # PS2 keeps its '!'
        p.send("'\n")
        p.expect(r"\[3 ! a!b\] ")
        p.send("\n")          # a blank line enters no event
        p.expect(r"\[3 ! a!b\] ")
    with start() as p:   # the editor's prompt counts the same way
        p.send("PS1='<!> '\r")
        ready(p, r"<2> ")
        p.send("true\r")
        ready(p, r"<3> ")


def test_histfile_shared_between_shells():
    home = default_env()["HOME"]
    hist = os.path.join(home, ".sh_history")
    env = default_env(home=home, TERM="xterm", HISTFILE=hist)
    with start(env=env) as first:
        line(first, "echo from first", "from first")
        first.send("for i in 1 2\r")
        ready(first, "> ")
        line(first, "do echo x$i; done | tr -d '\\n'; echo", "x1x2")
        assert stat.S_IMODE(os.stat(hist).st_mode) == 0o600
        with start(env=env) as second:
            # the first shell's lines, a command of two lines as one event
            line(second, UP, "x1x2")
            line(second, UP + UP + UP, "from first")
            line(second, "echo from second", "from second")
    with start(env=env) as third:
        third.send("fc -ln 1 5\r")
        loop = r"for i in 1 2\r\ndo echo x\$i; done \| tr -d '\\n'; echo\r\n"
        third.expect(r"\necho from first\r\n" + loop + loop + r"echo from first\r\necho from second\r\n")
    # trimmed to HISTSIZE when read
    env["HISTSIZE"] = "2"
    with start(env=env) as fourth:
        fourth.send("echo done\r")
        fourth.expect(PROMPT)
    with open(hist) as f:
        assert f.read().splitlines()[:2] == ["echo from second", "fc -ln 1 5"], hist


def test_histfile_fault_is_reported_once():
    env = default_env(TERM="dumb")
    env["HISTFILE"] = os.path.join(env["HOME"], "nodir", "hist")
    with start(mode=None, env=env) as p:
        for w in ("one", "two", "three"):
            p.send("echo %s\n" % w)
            p.expect(r"\n%s\r\n" % w)
            p.expect(PROMPT)
        p.send("echo end\n")
        p.expect(r"\nend\r\n" + PROMPT)
        assert p.transcript.count(b"history file") == 1, p.transcript
        assert b"can't write" in p.transcript, p.transcript


def test_installed_profile_turns_editing_on():
    profile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                           "setup", "package", "etc", "profile")
    env = default_env(TERM="xterm", ENV=os.path.abspath(profile))
    with start(mode=None, env=env) as p:
        p.send("echo \"[$-] $HISTFILE\"\n")
        p.expect(r"\n\[[a-zA-Z]*E[a-zA-Z]*\] " + re.escape(env["HOME"]) + r"/\.sh_history\r\n")


if __name__ == "__main__":
    main([test_arrows_recall_and_edit, test_ctrl_r_finds_an_older_command, test_vi_mode_basics,
          test_utf8_by_character, test_ctrl_c_discards_the_line, test_sigint_trap_without_editing,
          test_completion, test_notify_report_while_editing, test_resized_terminal_redraws, test_long_line_read_whole,
          test_eof_and_ignoreeof, test_editing_off_reads_as_before, test_prompts_are_expanded,
          test_prompt_bang_is_the_next_history_number,
          test_histfile_shared_between_shells, test_histfile_fault_is_reported_once,
          test_installed_profile_turns_editing_on])
