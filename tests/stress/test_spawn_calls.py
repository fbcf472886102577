#!/usr/bin/env python3
"""Starting a program costs the shell a small constant number of system calls.

Usage: test_spawn_calls.py --sh PATH

Counts, with strace, the calls that loops starting /bin/true or capturing /bin/echo make,
and checks what each program started costs: one process made by a clone that shares the
shell's memory (no copy of the shell, no fork), a signal action set in the child only for
each signal the shell has a handler for (not a pass over every signal), and no wait for
finished children when none can have ended.  Also checks what the loops print, so that a
cheap wrong answer cannot pass.  Nothing is timed.
"""

import os
import re
import subprocess
import sys

from tracing import main, traced

COUNT = 100

# name, script ({n}: how many programs it starts), how many signals the shell has a handler
# for, what it prints ({last}: n - 1)
SHAPES = (
    ("plain", 'i=0; while [ $i -lt {n} ]; do /bin/true; i=$(($i+1)); done; echo "$i"', 0, "{n}\n"),
    ("trapped", "trap 'echo usr1' USR1; trap 'echo term' TERM\n"
                'i=0; while [ $i -lt {n} ]; do /bin/true; i=$(($i+1)); done; echo "$i"', 2, "{n}\n"),
    ("substitution", 'i=0; while [ $i -lt {n} ]; do x=$(/bin/echo $i); i=$(($i+1)); done; echo "$x"', 0,
     "{last}\n"),
)

CREATE = re.compile(r"^\d+ +(?:clone3?|v?fork)\((.*)$", re.M)


def trace(sh, script, workdir):
    """Runs script under strace; returns (counts, stdout) or (None, error)."""
    r, text = traced([sh, "-c", script], "rt_sigaction,wait4,clone,clone3,fork,vfork", workdir,
                     stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        return None, r.stderr.decode(errors="replace")
    made = CREATE.findall(text)
    counts = {
        "sigaction": len(re.findall(r"\brt_sigaction\(", text)),
        "echild": len(re.findall(r"wait4.*= -1 ECHILD", text)),
        "shared": sum(1 for args in made if "CLONE_VM" in args and "CLONE_VFORK" in args),
        "copied": sum(1 for args in made if "CLONE_VM" not in args),
    }
    return (counts, r.stdout.decode()), None


def check(sh, work):
    failed = 0
    for name, script, handled, output in SHAPES:
        # Runs of COUNT and 2 * COUNT programs: the difference is what the extra programs
        # cost, whatever the shell's start-up costs.
        counts = {}
        for n in (COUNT, 2 * COUNT):
            result, err = trace(sh, script.replace("{n}", str(n)), work)
            if result is None:
                print(f"FAIL {name}: the shell failed: {err}")
                break
            calls, out = result
            want = output.replace("{last}", str(n - 1)).replace("{n}", str(n))
            if out != want:
                print(f"FAIL {name}: output {out!r}, expected {want!r}")
                break
            counts[n] = calls
        if len(counts) != 2:
            failed += 1
            continue
        extra = {key: counts[2 * COUNT][key] - counts[COUNT][key] for key in counts[COUNT]}
        faults = []
        if extra["shared"] != COUNT or extra["copied"] != 0:
            faults.append(f"{extra['shared']} shared and {extra['copied']} copied processes "
                          f"for {COUNT} more programs, expected {COUNT} and 0")
        if extra["sigaction"] > handled * COUNT:
            faults.append(f"{extra['sigaction']} signal actions set for {COUNT} more programs, "
                          f"expected at most {handled * COUNT}")
        # A shell may have children it did not start (execve keeps them): one wait at the
        # first start finds out that it has none.
        if counts[2 * COUNT]["echild"] > 1:
            faults.append(f"{counts[2 * COUNT]['echild']} waits found no child, expected at most 1")
        if faults:
            print(f"FAIL {name}: " + "; ".join(faults))
            failed += 1
        else:
            print(f"PASS {name}: per program {extra['sigaction'] / COUNT:g} signal actions, "
                  f"{extra['shared'] // COUNT} process sharing the shell's memory")
    return failed


if __name__ == "__main__":
    sys.exit(main("spawncalls-", check))
