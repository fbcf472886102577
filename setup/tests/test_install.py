#!/usr/bin/env python3
"""Scripted installs with setup: each case runs the staged setup in a fresh
throw-away system (drive root, Windows directory, registry store) with a file
of dialog answers, and checks what it laid out and recorded."""

import argparse
import os
import re
import sys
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
    assert os.access(os.path.join(r, "bin/sh"), os.X_OK) and os.access(os.path.join(r, "bin/[") , os.X_OK)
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


@case
def default_root(w):
    status, out, err = w.run(["continue", ""])
    assert status == 0 and err == "", (status, err)
    assert dialogs_shown(out)[:2] == [100, 300] and edit_texts(out) == ["C:\\Zelnar"], out
    check_installed(w, "C:\\Zelnar\\", "//C/Zelnar/")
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


@case
def other_drive_without_trailing_backslash(w):
    status, out, err = w.run(["continue", "D:\\tools"])
    assert status == 0 and err == "", (status, err)
    check_installed(w, "D:\\tools\\", "//D/tools/")
    assert not os.path.exists(os.path.join(w.drives, "C", "Zelnar"))


@case
def lower_case_drive_letter(w):
    status, _, _ = w.run(["continue", "d:\\Tools\\Z"])
    assert status == 0
    assert w.value(ROOTKEY, "InstallRoot") == stored_string("//D/Tools/Z/")
    assert os.path.isfile(os.path.join(w.drives, "D", "Tools", "Z", "bin", "sh"))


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
def source_directory_refused(w):
    # The package is copied from S:\pkg\; that directory, spelt as setup spells
    # it, is refused. Other unusable entries are refused the same way.
    status, out, err = w.run(["continue", "S:\\pkg", "continue", "\\no\\drive", "continue", "C:\\a|b", "ok",
                              "E:\\dest"])
    assert status == 0 and err == "", (status, err)
    assert dialogs_shown(out)[:8] == [100, 300, 6400, 300, 6400, 300, 6400, 300], dialogs_shown(out)
    assert w.value(ROOTKEY, "InstallRoot") == stored_string("//E/dest/")
    assert not os.path.exists(os.path.join(w.pkg, "bin", "["))  # nothing installed over the source


@case
def overlong_entries(w):
    # A root that leaves no room for the names placed under it is refused; a
    # text longer than the 255 characters setup reads is a buffer overflow.
    roomless = "C:\\" + "d" * 230
    status, out, err = w.run(["continue", roomless, "continue", "C:\\" + "x" * 300, "continue"])
    assert status == 0
    assert dialogs_shown(out) == [100, 300, 6400, 300, 400], dialogs_shown(out)
    assert err == "MS-Setup Error: Buffer Overflow\n", err
    assert not os.path.exists(os.path.join(w.drives, "C", "d" * 230))


@case
def second_run_stops_at_dialog_1007(w):
    status, _, _ = w.run(["continue", ""])
    assert status == 0
    before = w.snapshot()
    os.remove(w.log)
    status, out, err = w.run(["continue", "continue"])
    assert status == 0 and err == "", (status, err)
    assert dialogs_shown(out) == [100, 1007], dialogs_shown(out)
    os.remove(w.log)
    assert w.snapshot() == before, "the second run changed something"


@case
def one_saved_file_is_enough(w):
    with open(os.path.join(w.system32, "POSIX.SAV"), "w") as f:
        f.write("left from before\n")
    before = w.snapshot()
    status, out, _ = w.run(["continue", "reactivate", "exit"])
    assert status == 0
    assert dialogs_shown(out) == [100, 1007, 1007], dialogs_shown(out)  # another event shows it again
    assert w.snapshot() == before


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
def unreadable_value_left_alone(w):
    # A value whose query fails for another reason than its absence is not set;
    # the installation goes on.
    os.makedirs(os.path.join(w.registry, ROOTKEY))
    with open(os.path.join(w.registry, ROOTKEY, "_CS_PATH"), "wb") as f:
        f.write(b"no type line")
    status, _, err = w.run(["continue", ""])
    assert status == 0 and err == ""
    assert w.value(ROOTKEY, "_CS_PATH") == b"no type line"
    assert w.value(ROOTKEY, "InstallRoot") == stored_string("//C/Zelnar/")


@case
def key_that_cannot_be_created_ends_with_status_3(w):
    os.makedirs(os.path.join(w.registry, "Machine"))
    with open(os.path.join(w.registry, "Machine", "SOFTWARE"), "w") as f:
        f.write("a file where the key would be\n")
    status, out, err = w.run(["continue", ""])
    assert status == 3 and err == "", (status, err)
    root = w.host("C:\\Zelnar\\")
    assert os.path.isdir(os.path.join(root, "tmp"))  # the steps before the registry were done
    assert not os.path.exists(os.path.join(root, "UNINSTAL.DAT"))
    assert not os.path.exists(os.path.join(w.drives, "C", "WINDOWS", "Zelnar.grp"))
    assert not os.path.exists(os.path.join(w.registry, ENVKEY))
    assert "terminate frame" not in open(w.log).read()  # the toolkit is not shut down


@case
def quitting_from_the_welcome(w):
    before = w.snapshot()
    status, out, _ = w.run(["cancel", "continue", "exit", "continue", "exit", "exit"])
    assert status == 0
    assert dialogs_shown(out) == [100, 200, 100, 200, 100, 200], dialogs_shown(out)
    os.remove(w.log)
    assert w.snapshot() == before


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
def stopped_copy_is_fatal_and_nothing_is_undone(w):
    status, out, _ = w.run(["continue", "", "stop", "continue"])
    assert status == 0
    shown = dialogs_shown(out)
    assert shown[-1] == 400 and shown.count(400) == 1, shown
    for name in HOST_FILES:  # saved files stay saved
        assert os.path.isfile(os.path.join(w.system32, os.path.splitext(name)[0] + ".SAV"))
        assert not os.path.exists(os.path.join(w.system32, name))
    assert w.value(ROOTKEY, "InstallRoot") is None
    assert not os.path.exists(os.path.join(w.host("C:\\Zelnar\\"), "UNINSTAL.DAT"))


@case
def missing_package_file_is_fatal(w):
    os.remove(os.path.join(w.pkg, "etc", "profile"))
    status, out, err = w.run(["continue", "", "continue"])
    assert status == 0 and "etc" in err and "profile" in err, err
    assert dialogs_shown(out)[-1] == 400
    assert os.path.isfile(os.path.join(w.host("C:\\Zelnar\\"), "bin", "sh"))  # copied files stay copied


@case
def answers_running_out_is_fatal_once(w):
    status, out, err = w.run(["continue"])
    assert status == 0
    assert dialogs_shown(out) == [100, 300, 400], dialogs_shown(out)
    assert "no answer left" in err


@case
def quit_message_is_fatal(w):
    status, out, _ = w.run(["quit", "continue"])
    assert status == 0
    assert dialogs_shown(out) == [100, 400], dialogs_shown(out)


@case
def missing_description_file_is_fatal(w):
    os.remove(os.path.join(w.pkg, "krvpckg.inf"))
    status, out, err = w.run(["continue"])
    assert status == 0 and "krvpckg.inf" in err
    assert dialogs_shown(out) == [400]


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
