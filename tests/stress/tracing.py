"""What the strace-based mechanism tests share: whether strace can be used here, and a
run of a command under it that gives back the trace with the command's output.
Nothing is timed: these tests count system calls."""

import argparse
import os
import shutil
import subprocess
import tempfile


def unavailable():
    """Why strace cannot trace here, or None when it can."""
    if shutil.which("strace") is None:
        return "strace is not installed"
    probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], capture_output=True)
    if probe.returncode != 0:
        return "strace cannot trace here: " + probe.stderr.decode(errors="replace").strip()
    return None


def traced(argv, calls, workdir, **run):
    """Runs argv under `strace -f` tracing the system calls named in calls (a comma list),
    with run's arguments for subprocess.run; returns (completed process, trace text)."""
    log = os.path.join(workdir, "trace")
    r = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=" + calls] + argv,
                       capture_output=True, **run)
    text = ""
    if os.path.exists(log):
        with open(log) as f:
            text = f.read()
    return r, text


def main(prefix, check):
    """The command line of such a test, `--sh PATH`: skips when strace cannot trace, else
    runs check(sh, workdir), which returns how many of its parts failed, in a directory of
    its own.  Returns the exit status."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--sh", required=True)
    sh = os.path.abspath(ap.parse_args().sh)
    why = unavailable()
    if why is not None:
        print("skipped: " + why)
        return 0
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        failed = check(sh, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{failed} failed" if failed else "all passed")
    return 1 if failed else 0
