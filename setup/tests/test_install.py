#!/usr/bin/env python3
"""Scripted installs with setup: each case runs the staged setup in a fresh
throw-away system (drive root, Windows directory, registry store) with a file
of dialog answers, and checks what it laid out and recorded."""

import argparse
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installworld import ENVKEY, HOST_FILES, ROOTKEY, World, stored_string  # noqa: E402

CASES = []


def case(fn):
    CASES.append(fn)
    return fn


def dialogs_shown(out):
    """Identifiers of the dialogs in a transcript, in order."""
    return [int(m) for m in re.findall(r"^\[(\d+)\] ", out, re.M)]


def edit_texts(out):
    return re.findall(r"^  Directory: (.*)$", out, re.M)


def refusals(out):
    """(reason, entry) of each dialog 6400 in a transcript."""
    return re.findall(r"^The directory entered cannot be used: (.*?)\.\n(?:.*\n)*?  Entered: (.*)$", out, re.M)


def check_installed(w, root, posix_root):
    """The tree, the saved files, the registry and the group of an install into root."""
    r = w.host(root)
    for rel in ("bin/sh", "bin/pwd", "bin/[", "bin/localedef", "bin/strsignal", "etc/profile",
                "pubs/overview.pdf", "pubs/curef.pdf", "share/more.help", "sh.ico", "pdf.ico",
                "uninstal.ico", "UNINSTAL.DAT"):
        assert os.path.isfile(os.path.join(r, rel)), "missing " + rel
    for short in ("bin/_b500~1", "bin/locale~1", "bin/strsig~1", "share/more~1.hel"):
        assert not os.path.exists(os.path.join(r, short)), short + " kept its short name"
    for d in ("spool", "spool/mail", "tmp"):
        assert os.path.isdir(os.path.join(r, d)), "missing directory " + d
    assert stat.S_IMODE(os.stat(os.path.join(r, "tmp")).st_mode) == 0o1777, oct(os.stat(os.path.join(r, "tmp")).st_mode)
    assert os.access(os.path.join(r, "bin/sh"), os.X_OK) and os.access(os.path.join(r, "bin/["), os.X_OK)
    with open(os.path.join(w.pkg, "bin/pwd"), "rb") as a, open(os.path.join(r, "bin/pwd"), "rb") as b:
        assert a.read() == b.read(), "bin/pwd differs from the package's"
    for name in HOST_FILES:
        saved = os.path.join(w.system32, os.path.splitext(name)[0] + ".SAV")
        with open(saved) as f:
            assert f.read() == "host's own %s\n" % name, saved
        with open(os.path.join(w.system32, name)) as f:
            assert "Zelnar POSIX subsystem file" in f.read(), name + " is not the package's"
    assert w.value(ROOTKEY, "InstallRoot") == stored_string(posix_root), w.value(ROOTKEY, "InstallRoot")
    assert w.value(ROOTKEY, "_CS_PATH") == stored_string(posix_root + "bin"), w.value(ROOTKEY, "_CS_PATH")
    assert w.value(ENVKEY, "_POSIX_TERM") == stored_string("on")
    with open(os.path.join(w.drives, "C", "WINDOWS", "Zelnar.grp")) as f:
        group = f.read().splitlines()
    items = [l.split("\t") for l in group if l.startswith("item ")]
    assert items == [
        ["item Zelnar sh", root + "bin\\sh -l", "Zelnar sh", root + "sh.ico"],
        ["item Zelnar Online Library", root + "pubs\\overview.pdf", "Zelnar Online Library", root + "pdf.ico"],
        ["item Zelnar Commands Reference", root + "pubs\\curef.pdf", "Zelnar Commands Reference",
         root + "pdf.ico"],
        ["item Uninstall", root + "uninstal.exe", "Uninstall", root + "uninstal.ico"],
    ], items
    assert "shown 1" in group
    with open(os.path.join(r, "UNINSTAL.DAT")) as f:
        record = f.read().splitlines()
    assert "backup C:\\WINDOWS\\system32\\PSXSS.EXE PSXSS.SAV" in record
    assert "file " + root + "bin\\sh" in record and "dir " + root + "tmp" in record
    # No directory set aside for a replaced file is left behind.
    assert not [n for _, _, names in os.walk(r) for n in names if ".~" in n]
    return record


def installs(w, root="C:\\Zelnar\\", posix_root="//C/Zelnar/", entry=""):
    """A run that installs into root, as a user who tries again would."""
    status, out, err = w.run(["continue", entry])
    assert status == 0 and err == "", (status, out[-2000:], err)
    assert dialogs_shown(out)[-1] == 7000, dialogs_shown(out)
    return check_installed(w, root, posix_root)


def stops_at_1007(w):
    """A run after a completed install stops at dialog 1007 and changes nothing."""
    before = w.snapshot()
    status, out, err = w.run(["continue", "continue"])
    assert status == 1 and err == "", (status, err)
    assert dialogs_shown(out) == [100, 1007], dialogs_shown(out)
    assert w.snapshot() == before, "the run after a completed install changed something"


def fails_and_puts_back(w, answers, status=1, err_part="", args=()):
    """A run that fails: dialog 400 last, the exit status, and the system as it was."""
    before = w.snapshot()
    got, out, err = w.run(answers, args=args)
    assert got == status and err_part in err, (got, err, out[-1500:])
    if status != 3:
        assert dialogs_shown(out)[-1] == 400, dialogs_shown(out)
    assert "[7000] " not in out
    changed = {k for k in set(before) | set(w.snapshot()) if before.get(k) != w.snapshot().get(k)}
    assert not changed, sorted(changed)
    return out


@case
def default_root(w):
    status, out, err = w.run(["continue", ""])
    assert status == 0 and err == "", (status, err)
    assert dialogs_shown(out)[:2] == [100, 300] and edit_texts(out) == ["C:\\Zelnar"], out
    check_installed(w, "C:\\Zelnar\\", "//C/Zelnar/")
    # The closing notice says where the package went on this host and how to start its shell.
    host = os.path.join(w.drives, "C", "Zelnar") + "/"
    assert dialogs_shown(out)[-1] == 7000
    assert ("The package is installed in C:\\Zelnar\\, on this host the directory\n%s.\n" % host) in out, out
    assert ("Start its shell with:\n    ZELNAR_DRIVES=%s ZELNAR_REGISTRY=%s %sbin/sh -l\n"
            % (w.drives, w.registry, host)) in out, out
    with open(w.log) as f:
        log = f.read().splitlines()
    sections = [l.split()[1] for l in log if l.startswith("section ")]
    assert sections == ["Bin", "Etc", "Pubs", "Contrib", "Share", "Mk", "Lib", "Include", "SysInclude",
                        "PSXSS", "BOOTSTRAP"], sections
    assert "section Mk S:\\pkg\\ C:\\Zelnar\\share\\mk\\" in log
    assert "section PSXSS S:\\pkg\\ C:\\WINDOWS\\system32\\" in log
    assert log.count("billboard 5000 FModelessDlgProc 5") == 4 and "gauge 155 130" in log
    # The host files are saved before the copy, the long names given after it.
    assert log.index("backup C:\\WINDOWS\\system32\\POSIX.EXE POSIX.SAV") < log.index("copied 16")
    assert log.index("copied 16") < log.index("backup C:\\Zelnar\\bin\\_b500~1 [")
    stops_at_1007(w)


@case
def other_drive_without_trailing_backslash(w):
    status, out, err = w.run(["continue", "D:\\tools"])
    assert status == 0 and err == "", (status, err)
    check_installed(w, "D:\\tools\\", "//D/tools/")
    assert not os.path.exists(os.path.join(w.drives, "C", "Zelnar"))


@case
def lower_case_drive_letter_and_trailing_blanks(w):
    status, _, _ = w.run(["continue", "d:\\Tools\\Z \t "])
    assert status == 0
    assert w.value(ROOTKEY, "InstallRoot") == stored_string("//D/Tools/Z/")
    assert os.path.isfile(os.path.join(w.drives, "D", "Tools", "Z", "bin", "sh"))
    assert sorted(os.listdir(os.path.join(w.drives, "D", "Tools"))) == ["Z"]


@case
def windows_directory_from_the_environment(w):
    # Named without its trailing backslash; system32 is still found inside it.
    system32 = os.path.join(w.drives, "W", "NT", "system32")
    os.makedirs(system32)
    with open(os.path.join(system32, "PSXSS.EXE"), "w") as f:
        f.write("host's own PSXSS.EXE\n")
    status, _, err = w.run(["continue", ""], env={"ZELNAR_WINDIR": "W:\\NT"})
    assert status == 0 and err == "", err
    with open(os.path.join(system32, "PSXSS.SAV")) as f:
        assert f.read() == "host's own PSXSS.EXE\n"
    assert os.path.isfile(os.path.join(system32, "POSIX.EXE")) and not os.path.exists(
        os.path.join(system32, "POSIX.SAV"))  # nothing of the host's to save there
    assert os.path.isfile(os.path.join(w.drives, "W", "NT", "Zelnar.grp"))
    assert not os.path.exists(os.path.join(w.system32, "PSXSS.SAV"))


@case
def source_directory_and_its_relatives_refused(w):
    # The package lies in S:\pkg\. Whatever names that directory, a directory
    # inside it, or one that holds it is refused, and the transcript says why.
    same, inside, holds = ("it is the directory setup copies the package from",
                           "it lies inside the directory setup copies the package from",
                           "the directory setup copies the package from lies inside it")
    rows = [("S:\\pkg", same), ("s:\\pkg", same), ("s:\\pkg\\", same), ("S:\\pkg\\bin", inside),
            ("S:\\pkg\\new\\dir", inside), ("S:\\", holds), ("T:\\link", same), ("T:\\link\\x", inside)]
    answers = ["continue"]
    for entry, _ in rows:
        answers += [entry, "continue"]
    # The package named as setup finds it, by its host path, and through a link.
    for source in (None, "pkg", "link"):
        v = w if source is None else World(w.package)
        try:
            os.makedirs(os.path.join(v.drives, "T"))
            os.symlink(v.pkg, os.path.join(v.drives, "T", "link"))
            args = () if source is None else ("-s", v.pkg if source == "pkg" else os.path.join(v.drives, "T", "link/"))
            before = {k: x for k, x in v.snapshot().items() if k.startswith(v.pkg)}
            status, out, err = v.run(answers + ["E:\\dest"], args=args)
            assert status == 0 and err == "", (args, status, err)
            assert refusals(out) == [(reason, entry) for entry, reason in rows], (args, refusals(out))
            check_installed(v, "E:\\dest\\", "//E/dest/")
            after = {k: x for k, x in v.snapshot().items() if k.startswith(v.pkg)}
            assert after == before, "something was written into the package"
            stops_at_1007(v)
        finally:
            if v is not w:
                v.remove()


@case
def refused_entries_say_why_and_repeat_the_entry(w):
    longest = "C:\\" + "d" * 218  # 221 characters, 222 with the closing backslash
    # An empty line keeps the text shown, so blanks stand for an empty entry.
    rows = [
        (" ", "nothing was entered"),
        ("   ", "nothing was entered"),
        ("\\no\\drive", "it does not start with a drive letter, a colon and a backslash"),
        ("Zelnar", "it does not start with a drive letter, a colon and a backslash"),
        ("C:\\a|b", "it holds a character or a name that a directory cannot have"),
        ("C:\\a\\..\\b", "it holds a character or a name that a directory cannot have"),
        (longest + "d", "it is too long: an install directory has at most 221 characters"),
        (longest + "d\\", "it is too long: an install directory has at most 221 characters"),
        ("C:\\" + "x" * 253, "it is too long: an install directory has at most 221 characters"),
        ("C:\\" + "x" * 300, "it is too long: an install directory has at most 221 characters"),
    ]
    answers = ["continue"]
    for entry, _ in rows:
        answers += [entry, "continue"]
    status, out, err = w.run(answers + [longest])
    assert status == 0 and err == "", (status, err)
    got = refusals(out)
    assert len(got) == len(rows), got
    for (entry, reason), (shown_reason, shown_entry) in zip(rows, got):
        assert shown_reason.startswith(reason), (entry, shown_reason)
        assert shown_entry == entry.rstrip(), (entry, shown_entry)
    # The longest root that fits installs whole: all four items of the group.
    check_installed(w, longest + "\\", "//C/" + "d" * 218 + "/")
    stops_at_1007(w)


@case
def stopped_copy_stops_at_any_line_in_any_case(w):
    rows = [["stop"], ["STOP"], [" Stop "], ["later", "stop"]]
    for lines in rows:
        out = fails_and_puts_back(w, ["continue", ""] + lines + ["continue"])
        assert "Copy stopped." in out and "[400] " in out, out
        # The lines typed before the stop stay answers for the dialogs after it.
        if len(lines) > 1:
            assert re.search(r"^\(continue cancel exit\) > later$", out, re.M), out
    installs(w)


@case
def failures_after_the_renames_put_everything_back(w):
    pkg = w.pkg
    profile = os.path.join(pkg, "etc", "profile")
    zelnar = os.path.join(w.drives, "C", "Zelnar")

    def in_the_way(path, kind):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "dir":
            os.makedirs(path)
        else:
            with open(path, "w") as f:
                f.write("in the way\n")
        return lambda: shutil.rmtree(path) if kind == "dir" else os.remove(path)

    def without_package_file():
        os.rename(profile, profile + ".away")
        return lambda: os.rename(profile + ".away", profile)

    def with_users_files():
        # Files of the user where the package's go: set aside, then put back.
        for rel, text in (("etc/profile", "the user's own profile\n"), ("bin/[", "the user's [\n")):
            path = os.path.join(zelnar, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        group = os.path.join(w.drives, "C", "WINDOWS", "Zelnar.grp")
        with open(group, "w") as f:
            f.write("group Zelnar\nfile (default)\nitem Other\tC:\\x\tOther\tC:\\x.ico\n")
        os.makedirs(os.path.join(zelnar, "UNINSTAL.DAT"))
        return lambda: (shutil.rmtree(zelnar), os.remove(group))

    rows = [
        ("a file where a directory goes", lambda: in_the_way(os.path.join(zelnar, "share"), "file"),
         1, "cannot create"),
        ("a package file missing", without_package_file, 1, "profile"),
        ("a registry value that cannot be written",
         lambda: in_the_way(os.path.join(w.registry, ROOTKEY, "_CS_PATH"), "dir"), 1,
         "cannot write the registry value _CS_PATH"),
        ("a registry key that cannot be created",
         lambda: in_the_way(os.path.join(w.registry, "Machine", "SYSTEM"), "file"), 3, ""),
        ("a group file that cannot be written",
         lambda: in_the_way(os.path.join(w.drives, "C", "WINDOWS", "Zelnar.grp"), "dir"), 1, ""),
        ("uninstall data that cannot be stored, over the user's files", with_users_files, 1, ""),
    ]
    for what, prepare, status, err_part in rows:
        undo = prepare()
        try:
            fails_and_puts_back(w, ["continue", "", "continue"], status, err_part)
        except AssertionError as e:
            raise AssertionError(what, e)
        undo()
    installs(w)
    stops_at_1007(w)


@case
def interrupt_stops_the_copy(w):
    # The copy blocks opening a package file that is a FIFO; ^C then stops it
    # as "stop" would, and the run puts everything back.
    fifo = os.path.join(w.pkg, "pubs", "sh.txt")
    kept = fifo + ".kept"
    os.rename(fifo, kept)
    os.mkfifo(fifo)
    before = w.snapshot()
    p = subprocess.Popen([os.path.join(w.pkg, "setup")], cwd=w.pkg, env=w.environment(), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=0)
    p.stdin.write("continue\n\n")
    p.stdin.flush()
    seen = ""
    while "Copying C:\\Zelnar\\pubs\\sh.txt" not in seen:
        line = p.stdout.readline()
        assert line, seen
        seen += line
    time.sleep(0.2)  # into the blocking open
    p.send_signal(signal.SIGINT)
    out, err = p.communicate("continue\n", timeout=30)
    seen += out
    assert p.returncode == 1, (p.returncode, seen[-1500:], err)
    assert "Copy stopped." in seen and dialogs_shown(seen)[-1] == 400, seen
    after = w.snapshot()
    assert {k for k in set(before) | set(after) if before.get(k) != after.get(k)} == set()
    os.remove(fifo)
    os.rename(kept, fifo)
    installs(w)


@case
def interrupt_between_steps_puts_the_run_back(w):
    # ^C after the copy. The old InstallRoot value is a FIFO, so setup waits at
    # its reads until the test feeds it: once for the test for a previous
    # installation, then at the registry step, which the journal shows near.
    # There the test sends the signal, puts the old value in place as a file and
    # feeds the FIFO once more in case setup was already waiting on it. The
    # install stops after its registry step and is put back.
    old = stored_string("//Q/old/")
    value = os.path.join(w.registry, ROOTKEY, "InstallRoot")
    os.makedirs(os.path.dirname(value))
    os.mkfifo(value)
    p = subprocess.Popen([os.path.join(w.pkg, "setup"), "-a", w.answers(["continue", "", "continue"])],
                         cwd=w.pkg, env=w.environment(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)

    def feed(fifo):  # True when setup was waiting to read it
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return False
        os.write(fd, old)
        os.close(fd)
        return True

    while p.poll() is None and not feed(value):
        time.sleep(0.005)
    while p.poll() is None and "mkdir C:\\Zelnar\\tmp\\" not in open(w.log).read():
        time.sleep(0.005)
    p.send_signal(signal.SIGINT)
    os.link(value, value + ".fifo")  # the FIFO stays reachable for a read that already began
    with open(value + ".new", "wb") as f:
        f.write(old)
    os.rename(value + ".new", value)
    while p.poll() is None and not feed(value + ".fifo") and "undo" not in open(w.log).read().split("\n"):
        time.sleep(0.005)
    out, err = p.communicate(timeout=60)
    os.remove(value + ".fifo")
    assert p.returncode == 1 and "stopped by an interrupt" in err, (p.returncode, err, out[-1000:])
    assert dialogs_shown(out)[-1] == 400, dialogs_shown(out)
    with open(value, "rb") as f:
        assert f.read() == old
    assert w.value(ROOTKEY, "_CS_PATH") is None and not os.path.exists(os.path.join(w.registry, ENVKEY))
    assert not os.path.exists(os.path.join(w.drives, "C", "Zelnar"))
    assert sorted(os.listdir(w.system32)) == sorted(HOST_FILES)
    installs(w)


@case
def saved_files_alone_are_no_installation(w):
    # A saved file that a run could not clean up keeps the host's own file: the
    # next run installs, and keeps it as the saved file.
    with open(os.path.join(w.system32, "POSIX.SAV"), "w") as f:
        f.write("host's own POSIX.EXE\n")
    with open(os.path.join(w.system32, "POSIX.EXE"), "w") as f:
        f.write("left by a run that was killed\n")
    installs(w)
    stops_at_1007(w)


@case
def second_run_without_host_files_stops(w):
    for name in HOST_FILES:
        os.remove(os.path.join(w.system32, name))
    status, _, err = w.run(["continue", ""])
    assert status == 0 and err == "", err
    assert sorted(os.listdir(w.system32)) == sorted(HOST_FILES)  # the package's, nothing saved
    stops_at_1007(w)
    with open(os.path.join(w.system32, "PSXSS.EXE")) as f:
        assert "Zelnar POSIX subsystem file" in f.read()


@case
def uninstall_data_names_only_what_the_install_made(w):
    # Drive D did not exist; D:\tools\bin did, made by the user.
    os.makedirs(os.path.join(w.drives, "D", "tools", "bin"))
    status, _, err = w.run(["continue", "D:\\tools"])
    assert status == 0 and err == "", err
    with open(os.path.join(w.drives, "D", "tools", "UNINSTAL.DAT")) as f:
        dirs = [l[4:] for l in f.read().splitlines() if l.startswith("dir ")]
    assert "D:\\tools\\etc" in dirs and "D:\\tools\\tmp" in dirs, dirs
    assert not {"D:\\", "D:\\tools", "D:\\tools\\bin"} & set(dirs), dirs
    stops_at_1007(w)
    fresh = World(w.package)
    try:
        status, _, err = fresh.run(["continue", "Q:\\"])  # a new drive's root as the install root
        assert status == 0 and err == "", err
        with open(os.path.join(fresh.drives, "Q", "UNINSTAL.DAT")) as f:
            dirs = [l[4:] for l in f.read().splitlines() if l.startswith("dir ")]
        assert "Q:\\" not in dirs and "Q:\\bin" in dirs, dirs
    finally:
        fresh.remove()


@case
def exit_status_says_whether_it_installed(w):
    inf = os.path.join(w.pkg, "krvpckg.inf")

    def missing_inf():
        os.rename(inf, inf + ".away")
        return lambda: os.rename(inf + ".away", inf)

    def refused_inf():
        os.rename(inf, inf + ".away")
        with open(inf, "w") as f:
            f.write("bin\\sh\n")  # a file before any section
        return lambda: os.replace(inf + ".away", inf)

    def nothing():
        return lambda: None

    rows = [
        ("missing package description", missing_inf, ["continue"], (), "krvpckg.inf", [400]),
        ("refused package description", refused_inf, ["continue"], (), "not a package description", [400]),
        ("unknown option", nothing, [], ("-x",), "unknown argument -x", []),
        ("missing answers file", nothing, [], ("-a", "/nonexistent/answers"), "cannot open", []),
        ("end of input in a dialog", nothing, ["continue"], (), "no answer left", [100, 300, 400]),
        ("left at the welcome", nothing, ["cancel", "continue", "exit", "exit"], (), "", [100, 200, 100, 200]),
        ("left at the install directory", nothing, ["continue", "exit", "exit"], (), "", [100, 300, 200]),
        ("a quit message", nothing, ["quit", "continue"], (), "", [100, 400]),
    ]
    for what, prepare, answers, args, err_part, shown in rows:
        undo = prepare()
        before = w.snapshot()
        status, out, err = w.run(answers, args=args)
        assert status == 1 and err_part in err, (what, status, err)
        assert dialogs_shown(out) == shown, (what, dialogs_shown(out))
        assert w.snapshot() == before, what
        undo()
    status, out, err = w.run([], args=("-h",))
    assert status == 0 and "usage: setup" in out and err == "", (status, out, err)
    installs(w)


@case
def cancel_asks_again_with_the_previous_root(w):
    # The entry equal to the source directory becomes the root before it is
    # refused, so cancel then offers it; back offers the root again too.
    status, out, err = w.run(["continue", "cancel", "S:\\pkg", "continue", "cancel", "back", "F:\\last"])
    assert status == 0 and err == "", (status, err)
    assert dialogs_shown(out)[:7] == [100, 300, 300, 6400, 300, 300, 300], dialogs_shown(out)
    assert edit_texts(out)[:5] == ["C:\\Zelnar", "C:\\Zelnar", "C:\\Zelnar", "S:\\pkg", "S:\\pkg"], edit_texts(out)
    assert w.value(ROOTKEY, "InstallRoot") == stored_string("//F/last/")


@case
def existing_values_replaced_silently(w):
    # Values left by an install whose files are gone are no installation.
    os.makedirs(os.path.join(w.registry, ROOTKEY))
    os.makedirs(os.path.join(w.registry, ENVKEY))
    for key, name, data in ((ROOTKEY, "InstallRoot", stored_string("//Q/old/")),
                            (ROOTKEY, "_CS_PATH", b"4\n\x01\x00\x00\x00"),
                            (ENVKEY, "_POSIX_TERM", stored_string("off"))):
        with open(os.path.join(w.registry, key, name), "wb") as f:
            f.write(data)
    status, out, err = w.run(["continue", ""])
    assert status == 0 and err == "", (status, err)
    check_installed(w, "C:\\Zelnar\\", "//C/Zelnar/")
    fresh = World(w.package)  # the same run with no values there says the same
    try:
        assert fresh.run(["continue", ""]) == (status, out.replace(w.top, fresh.top), err)
    finally:
        fresh.remove()


@case
def unreadable_value_is_left_alone_and_nothing_installed(w):
    # A value whose query fails for another reason than its absence is not
    # set; without it the install is not whole, so nothing stays installed.
    os.makedirs(os.path.join(w.registry, ROOTKEY))
    with open(os.path.join(w.registry, ROOTKEY, "_CS_PATH"), "wb") as f:
        f.write(b"no type line")
    fails_and_puts_back(w, ["continue", "", "continue"], 1, "cannot write the registry value _CS_PATH")
    assert w.value(ROOTKEY, "_CS_PATH") == b"no type line"
    os.remove(os.path.join(w.registry, ROOTKEY, "_CS_PATH"))
    installs(w)


@case
def exit_from_the_root_dialog_asks_to_quit(w):
    status, out, _ = w.run(["continue", "exit", "cancel", "G:\\z"])
    assert status == 0
    assert dialogs_shown(out)[:4] == [100, 300, 200, 300], dialogs_shown(out)
    assert w.value(ROOTKEY, "InstallRoot") == stored_string("//G/z/")


@case
def help_shows_dialog_900_and_returns(w):
    status, out, _ = w.run(["help", "", "continue", "help", "", "H:\\h"])
    assert status == 0
    assert dialogs_shown(out)[:6] == [100, 900, 100, 300, 900, 300], dialogs_shown(out)
    assert w.value(ROOTKEY, "InstallRoot") == stored_string("//H/h/")


@case
def source_directory_from_the_command_line(w):
    # Started elsewhere, with the package named by -s: the description file is
    # still read from where setup starts, so that directory needs one too.
    other = os.path.join(w.drives, "T", "start")
    os.makedirs(other)
    os.link(os.path.join(w.pkg, "krvpckg.inf"), os.path.join(other, "krvpckg.inf"))
    status, out, err = w.run(["continue", "S:\\pkg", "continue", "J:\\j"], args=("-s", "S:\\pkg"), cwd=other)
    assert status == 0 and err == "", err
    assert dialogs_shown(out)[:4] == [100, 300, 6400, 300]
    assert os.path.isfile(os.path.join(w.drives, "J", "j", "bin", "sh"))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--package", required=True, help="the staged package tree")
    ap.add_argument("names", nargs="*", help="cases to run (default: all)")
    args = ap.parse_args()
    passed = failed = 0
    for fn in CASES:
        if args.names and fn.__name__ not in args.names:
            continue
        w = World(args.package)
        try:
            fn(w)
            passed += 1
            print("ok   " + fn.__name__)
        except Exception:
            failed += 1
            print("FAIL " + fn.__name__)
            traceback.print_exc()
        finally:
            w.remove()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
