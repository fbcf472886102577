#!/usr/bin/env python3
"""Run script cases against the shell and compare what it printed.

A case file holds blocks like

    === name of the case
    mode: c            (c: sh -c SCRIPT ARGS, file: sh ./script ARGS, stdin: script on fd 0)
    args: a 'b c'
    env: NAME=value
    --- file: sub/name
    contents
    --- script
    echo hi
    --- stdout
    hi
    --- status
    0

Blank lines at the end of a case's last section separate cases and are not
part of it.  Absent stdout/stderr sections mean the output must be empty; an absent status
means 0.  A section header ending in " noeol" drops the final newline of the
section; "stdout-re"/"stderr-re" hold a regular expression that must match the
whole output.  Every case runs in a fresh temporary directory with a
controlled environment.
"""

import argparse
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60


class Case:
    def __init__(self, name, path, line):
        self.name = name
        self.path = path
        self.line = line
        self.mode = "c"
        self.args = []
        self.env = {}
        self.files = []  # (name, text)
        self.sections = {}  # stdout, stderr, stdout-re, stderr-re, script, status


def parse_file(path):
    cases = []
    case = None
    section = None  # (kind, name, noeol, lines)

    def close_section(case_end=False):
        nonlocal section
        if section is None:
            return
        kind, fname, noeol, lines = section
        if case_end:
            # Blank lines that separate one case from the next are not output.
            while lines and lines[-1] == "\n":
                lines.pop()
        text = "".join(lines)
        if noeol and text.endswith("\n"):
            text = text[:-1]
        if kind == "file":
            case.files.append((fname, text))
        else:
            case.sections[kind] = text
        section = None

    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for lineno, line in enumerate(f, 1):
            if line.startswith("=== "):
                close_section(case_end=True)
                case = Case(line[4:].strip(), path, lineno)
                cases.append(case)
                continue
            if case is None:
                if line.strip() and not line.startswith("#"):
                    raise SystemExit(f"{path}:{lineno}: text before the first case")
                continue
            if line.startswith("--- "):
                close_section()
                header = line[4:].strip()
                noeol = False
                if header.endswith(" noeol"):
                    noeol = True
                    header = header[: -len(" noeol")].strip()
                if header.startswith("file:"):
                    section = ("file", header[5:].strip(), noeol, [])
                elif header in ("script", "stdout", "stderr", "stdout-re",
                                "stderr-re", "status"):
                    section = (header, None, noeol, [])
                else:
                    raise SystemExit(f"{path}:{lineno}: unknown section '{header}'")
                continue
            if section is not None:
                section[3].append(line)
                continue
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            key, sep, value = stripped.partition(":")
            value = value.strip()
            if not sep:
                raise SystemExit(f"{path}:{lineno}: expected 'key: value'")
            if key == "mode":
                if value not in ("c", "file", "stdin"):
                    raise SystemExit(f"{path}:{lineno}: bad mode '{value}'")
                case.mode = value
            elif key == "args":
                case.args = shlex.split(value)
            elif key == "env":
                name, _, val = value.partition("=")
                case.env[name] = val
            else:
                raise SystemExit(f"{path}:{lineno}: unknown key '{key}'")
    close_section(case_end=True)
    return cases


def base_env(tmp, sh):
    home = os.path.join(tmp, "home")
    os.makedirs(home, exist_ok=True)
    return {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": home,
        "LC_ALL": "C",
        "TMPDIR": tmp,
        "SH": sh,
    }


def run_case(case, sh):
    tmp = tempfile.mkdtemp(prefix="shcase.")
    try:
        for name, text in case.files:
            dest = os.path.join(tmp, name)
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with open(dest, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
        env = base_env(tmp, sh)
        env.update(case.env)
        script = case.sections.get("script", "")
        stdin_data = b""
        if case.mode == "c":
            argv = [sh, "-c", script] + case.args
        elif case.mode == "file":
            with open(os.path.join(tmp, "script"), "w", encoding="utf-8",
                      errors="surrogateescape") as f:
                f.write(script)
            argv = [sh, "script"] + case.args
        else:
            argv = [sh] + case.args
            stdin_data = script.encode("utf-8", "surrogateescape")
        try:
            proc = subprocess.run(argv, input=stdin_data, cwd=tmp, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return [f"timed out after {TIMEOUT}s"]
        out = proc.stdout.decode("utf-8", "surrogateescape")
        err = proc.stderr.decode("utf-8", "surrogateescape")
        status = proc.returncode if proc.returncode >= 0 else 128 - proc.returncode
        problems = []
        for stream, got in (("stdout", out), ("stderr", err)):
            pattern = case.sections.get(stream + "-re")
            if pattern is not None:
                # The regex and the output are compared without their final newline.
                if not re.fullmatch(pattern.removesuffix("\n"), got.removesuffix("\n"), re.DOTALL):
                    problems.append(f"{stream} does not match /{pattern!r}/:\n  got {got!r}")
                continue
            want = case.sections.get(stream, "")
            if got != want:
                diff = difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                            f"expected {stream}", f"actual {stream}")
                text = "".join(d if d.endswith("\n") else d + "\\ no newline\n" for d in diff)
                problems.append(f"{stream} differs:\n{text}")
        want_status = int(case.sections.get("status", "0").strip() or "0")
        if status != want_status:
            problems.append(f"status {status}, expected {want_status}")
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sh", required=True, help="the shell under test")
    ap.add_argument("-k", dest="match", help="run only cases whose name contains this")
    ap.add_argument("files", nargs="+")
    opts = ap.parse_args()
    sh = os.path.abspath(opts.sh)
    passed = failed = 0
    for path in opts.files:
        for case in parse_file(path):
            if opts.match and opts.match not in case.name:
                continue
            problems = run_case(case, sh)
            if problems:
                failed += 1
                print(f"FAIL {case.path}:{case.line}: {case.name}")
                for p in problems:
                    print("  " + p.replace("\n", "\n  ").rstrip())
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
