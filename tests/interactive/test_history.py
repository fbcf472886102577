"""Command history, fc, the mail check and the banner, as a user at a terminal meets them."""

import os
import re

from ptyshell import PtyShell, default_env, main, scratchdir, shell_path

SH = shell_path()
PROMPT = r"\$ "


def start(**extra):
    env = default_env(**extra)
    p = PtyShell(SH, ["-i"], env, cwd=env["HOME"])
    p.home = env["HOME"]
    p.expect(PROMPT)
    return p


def run(p, line):
    """Type one line and return what the shell wrote before its next prompt."""
    p.send(line + "\n")
    p.expect(re.escape(line.split("\n")[-1]) + r"\r?\n")   # the terminal's echo of the line
    m = p.expect(r"(?s)(.*?)" + PROMPT)
    return m.group(1).decode().replace("\r\n", "\n")


def eq(got, want):
    assert got == want, "got %r, want %r" % (got, want)


def test_fc_list():
    with start() as p:
        for word in ("one", "two", "three"):
            eq(run(p, "echo " + word), word + "\n")
        out = run(p, "fc -l")
        assert out == "    1 echo one\n    2 echo two\n    3 echo three\n", out
        out = run(p, "fc -lr")
        assert out == "    4 fc -l\n    3 echo three\n    2 echo two\n    1 echo one\n", out
        out = run(p, "fc -ln 1 3")
        assert out == "echo one\necho two\necho three\n", out
        out = run(p, "fc -l 2 3")
        assert out == "    2 echo two\n    3 echo three\n", out
        out = run(p, "fc -l echo -5")
        assert out == "    3 echo three\n", out


def test_fc_list_sixteen_before():
    with start() as p:
        for i in range(1, 21):
            run(p, "echo %d" % i)
        out = run(p, "fc -l")
        assert out.splitlines() == ["%5d echo %d" % (i, i) for i in range(5, 21)], out


def test_continuation_lines_form_one_event():
    with start() as p:
        p.send("for i in 1 2\n")
        p.expect(r"> ")
        eq(run(p, "do echo x$i; done"), "x1\nx2\n")
        out = run(p, "fc -l 1")
        assert out == "    1 for i in 1 2\ndo echo x$i; done\n", out
        # blank lines do not enter the history
        p.send("\n")
        p.expect(PROMPT)
        p.send("   \n")
        p.expect(PROMPT)
        out = run(p, "fc -l")
        assert out == "    1 for i in 1 2\ndo echo x$i; done\n    2 fc -l 1\n", out


def test_fc_s_reexecutes():
    with start() as p:
        eq(run(p, "echo alpha"), "alpha\n")
        eq(run(p, "fc -s"), "echo alpha\nalpha\n")
        eq(run(p, "echo other"), "other\n")
        eq(run(p, "fc -s t=T echo"), "echo oTher\noTher\n")
        eq(run(p, "fc -s alpha=omega 1"), "echo omega\nomega\n")
        eq(run(p, "fc -e - ech"), "echo omega\nomega\n")
        # the re-executed command entered the history
        out = run(p, "fc -l -3 -1")
        assert out == "    8 echo omega\n    9 fc -e - ech\n   10 echo omega\n", out


def test_fc_s_substitutes_once_per_run():
    with start() as p:
        run(p, "echo aa")
        run(p, "echo ba")
        run(p, "echo ca")
        out = run(p, "fc -s a=X 1 3")
        assert out == "echo Xa\nXa\necho ba\nba\necho ca\nca\n", out


def test_fc_errors():
    with start() as p:
        run(p, "echo one")
        eq(run(p, "fc -q"), "fc: unknown option: -q\n")
        eq(run(p, "fc -e"), "fc: option -e expects argument\n")
        eq(run(p, "fc -l 1 2 3"), "fc: too many args\n")
        eq(run(p, "fc -l nosuch"), "fc: no command matches nosuch\n")
        eq(run(p, "echo alive $?"), "alive 2\n")


def write_editor(home, body):
    path = os.path.join(home, "editor.sh")
    with open(path, "w") as f:
        f.write("#!/usr/bin/env bash\n" + body)
    os.chmod(path, 0o755)
    return path


def leftover_temp_files(home):
    return [n for n in os.listdir(home) if n.startswith("_sh")]


def test_fc_edit_runs_edited_text():
    with start() as p:
        ed = write_editor(p.home, 'stat -c %a "$1" >"$HOME/mode"\n'
                                  'sed -i "s/before/after/" "$1"\n')
        eq(run(p, "echo before"), "before\n")
        eq(run(p, "fc -e " + ed), "echo after\nafter\n")   # shown, then run
        with open(os.path.join(p.home, "mode")) as f:
            assert f.read().strip() == "600"
        assert leftover_temp_files(p.home) == []
        # FCEDIT, then EDITOR, name the editor when -e is not given
        eq(run(p, "echo before two"), "before two\n")
        eq(run(p, "FCEDIT=%s; fc -1" % ed), "echo after two\nafter two\n")
        eq(run(p, "unset FCEDIT; EDITOR=%s" % ed), "")
        eq(run(p, "echo before three"), "before three\n")
        eq(run(p, "fc echo"), "echo after three\nafter three\n")
        # with neither set, the editor is ed, found through PATH
        os.mkdir(os.path.join(p.home, "bin"))
        os.rename(ed, os.path.join(p.home, "bin", "ed"))
        eq(run(p, "unset EDITOR; PATH=$HOME/bin:$PATH"), "")
        eq(run(p, "echo before four"), "before four\n")
        eq(run(p, "fc"), "echo after four\nafter four\n")
        assert leftover_temp_files(p.home) == []


def test_fc_edit_range_goes_to_one_file():
    with start() as p:
        ed = write_editor(p.home, 'cp "$1" "$HOME/copy"\n')
        run(p, "echo a1")
        run(p, "echo a2")
        eq(run(p, "fc -e %s 1 2" % ed), "echo a1\necho a2\na1\na2\n")
        with open(os.path.join(p.home, "copy")) as f:
            assert f.read() == "echo a1\necho a2\n"
        assert leftover_temp_files(p.home) == []


def test_fc_temp_file_removed_after_error():
    with start() as p:
        ed = write_editor(p.home, 'echo "$1" >"$HOME/name"\necho "fc -q" >"$1"\n')
        run(p, "echo x")
        out = run(p, "fc -e " + ed)
        assert "unknown option: -q" in out, out
        with open(os.path.join(p.home, "name")) as f:
            name = f.read().strip()
        assert os.path.dirname(name) == p.home and os.path.basename(name).startswith("_sh"), name
        assert leftover_temp_files(p.home) == []
        eq(run(p, "echo alive"), "alive\n")


def make_install_root(base):
    """A registry store whose InstallRoot is base/root/, with the root's tmp directory."""
    root = os.path.join(base, "root") + "/"
    key = os.path.join(base, "reg", "Machine", "SOFTWARE", "Quorrin", "Zelnar")
    os.makedirs(key)
    os.makedirs(os.path.join(root, "tmp"))
    with open(os.path.join(key, "InstallRoot"), "wb") as f:
        f.write(b"1\n" + (root + "\0").encode("utf-16-le"))
    return os.path.join(base, "reg"), root + "tmp"


def test_fc_temp_directory_choice():
    base = scratchdir("shfc.")
    store, roottmp = make_install_root(base)
    # a TMPDIR too long for the name buffer is passed over, as is one that does not exist
    longdir = os.path.join(base, *(["d" * 100] * 6))
    os.makedirs(longdir)
    for tmpdir in (longdir, os.path.join(base, "missing")):
        with start(TMPDIR=tmpdir, ZELNAR_REGISTRY=store) as p:
            ed = write_editor(p.home, 'echo "$1" >"$HOME/name"\n')
            run(p, "echo x")
            eq(run(p, "fc -e " + ed), "echo x\nx\n")
            with open(os.path.join(p.home, "name")) as f:
                name = f.read().strip()
            assert os.path.dirname(name) == roottmp, name
            assert re.fullmatch(r"_sh[0-9a-z]{6}", os.path.basename(name)), name
            assert os.listdir(roottmp) == []


def test_fc_recursion_limit():
    with start() as p:
        run(p, "echo first")
        eq(run(p, "fc -s 2"), "fc: history number 2 not found\n")   # its own line
        out = run(p, "fc -s 2")   # event 2 names itself once it is not the running line
        assert out.count("fc -s 2\n") == 4, out
        assert out.endswith("fc: called recursively too many times\n"), out
        # the depth is back to 0: a plain re-execution still works
        eq(run(p, "fc -s echo"), "echo first\nfirst\n")


def test_histsize():
    with start() as p:
        run(p, "HISTSIZE=2")
        run(p, "echo a")
        run(p, "echo b")
        run(p, "echo c")
        out = run(p, "fc -l")
        assert out == "    4 echo c\n", out
        run(p, "HISTSIZE=0")
        out = run(p, "fc -l")
        assert out == "fc: history number -16 not found\n", out
        run(p, "HISTSIZE=-5")
        for w in ("d", "e", "f"):
            run(p, "echo " + w)
        out = run(p, "fc -ln")
        assert out == "echo d\necho e\necho f\n", out
        run(p, "HISTSIZE=")
        out = run(p, "fc -ln")
        assert out.endswith("echo f\nfc -ln\nHISTSIZE=\n"), out


def test_mail_announced_once():
    with start() as p:
        box = os.path.join(p.home, "box")
        eq(run(p, "MAIL=" + box), "")
        eq(run(p, "echo letter >>" + box), "you have mail\n")
        eq(run(p, "echo x"), "x\n")
        eq(run(p, ": >" + box), "")                  # shrinking is only recorded
        eq(run(p, "echo again >>" + box), "you have mail\n")


def test_mailpath_messages():
    with start() as p:
        a = os.path.join(p.home, "a")
        b = os.path.join(p.home, "b")
        eq(run(p, "MAILPATH='%s%%new a:%s'" % (a, b)), "")
        eq(run(p, "echo 1 >>" + a), "new a\n")
        eq(run(p, "echo 1 >>" + b), "you have mail\n")
        # with MAILPATH set, MAIL is not watched
        c = os.path.join(p.home, "c")
        eq(run(p, "MAIL=" + c), "")
        eq(run(p, "echo 1 >>" + c), "")


def test_mail_watches_ten_positions():
    with start() as p:
        boxes = [os.path.join(p.home, "m%d" % i) for i in range(11)]
        eq(run(p, "MAILPATH='%s'" % ":".join(b + "%box" + str(i) for i, b in enumerate(boxes))), "")
        eq(run(p, "echo 1 >>" + boxes[9]), "box9\n")
        eq(run(p, "echo 1 >>" + boxes[10]), "")


def test_zelnar():
    with start() as p:
        out = run(p, "zelnar")
        assert re.fullmatch(r"Zelnar Commands and Utilities: [A-Z][a-z]{2} [A-Z][a-z]{2} "
                            r"[ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n", out), out


def test_read_prompts_on_a_terminal():
    with start() as p:
        p.send("read -p 'name? ' v w\n")
        p.expect(r"name\? ")
        p.send("joe  smith  jr\n")
        p.expect(PROMPT)
        eq(run(p, 'echo "[$v][$w] $?"'), "[joe][smith  jr] 0\n")
        # at the end of input the partial line is assigned and the status is 1
        p.send("read v\n")
        p.send("partial")
        p.eof()      # the first end-of-file character hands over the partial line
        p.eof()      # the second makes read see the end of input
        p.expect(PROMPT)
        eq(run(p, 'echo "[$v] $?"'), "[partial] 1\n")


def test_aliases_in_command_position():
    with start() as p:
        eq(run(p, "alias say='echo said'"), "")
        eq(run(p, "say hi"), "said hi\n")
        eq(run(p, "echo say"), "say\n")
        eq(run(p, "if say a; then say b; fi"), "said a\nsaid b\n")
        eq(run(p, "'say' hi"), "say: not found\n")
        eq(run(p, "alias ls='echo aliased'"), "")
        eq(run(p, "ls -d /"), "aliased -d /\n")
        eq(run(p, "\\ls -d /"), "/\n")
        # a new alias's value is stored with one trailing blank, a replaced one as given
        eq(run(p, "alias say"), "alias say='echo said '\n")
        eq(run(p, "alias say='echo new'"), "")
        eq(run(p, "alias say"), "alias say='echo new'\n")
        # a value ending in a blank: only the command word is looked up
        eq(run(p, "alias e='echo '"), "")
        eq(run(p, "alias w=word"), "")
        eq(run(p, "e w"), "w\n")
        eq(run(p, "unalias say"), "")
        eq(run(p, "say x"), "say: not found\n")


if __name__ == "__main__":
    main([test_fc_list, test_fc_list_sixteen_before, test_continuation_lines_form_one_event,
          test_fc_s_reexecutes, test_fc_s_substitutes_once_per_run, test_fc_errors,
          test_fc_edit_runs_edited_text, test_fc_edit_range_goes_to_one_file,
          test_fc_temp_file_removed_after_error, test_fc_temp_directory_choice,
          test_fc_recursion_limit, test_histsize,
          test_mail_announced_once, test_mailpath_messages, test_mail_watches_ten_positions,
          test_zelnar, test_read_prompts_on_a_terminal, test_aliases_in_command_position])
