#!/usr/bin/env python3
"""The read builtin finds its line in a few system calls, not one per byte.

Usage: test_read_calls.py --sh PATH

Counts, with strace, the calls that a loop of `read` makes on descriptor 0 for a file and
for a pipe, and checks that each line costs a small constant number of them: one read and
one lseek for a file; a peek (tee), a read of the peeked copy and a read of the line for a
pipe. Reading a byte at a time would cost one call per byte, 41 for these lines. Also
checks that the loop reads every line, so a cheap wrong answer cannot pass. Nothing is
timed.
"""

import os
import re
import sys

from tracing import main, traced

LINES = 200
LINE = "%05d " + "x" * 34 + "\n"    # 41 bytes


def count_calls(sh, data, via_pipe, workdir):
    """Runs a read loop over data; returns ((calls, tees, stdout), None) or (None, error)."""
    script = 'n=0; while read a b; do n=$(( $n + 1 )); done; echo "$n $a"'
    with open(data, "rb") as f:
        stdin = {"input": f.read()} if via_pipe else {"stdin": f}
        r, text = traced([sh, "-c", script], "read,tee,lseek", workdir, **stdin)
    if r.returncode != 0:
        return None, r.stderr.decode(errors="replace")
    # Every such call of the run: those on descriptor 0, the reads of the private pipe that
    # the peeks fill (the price of never reading past the line) and a few at start-up.
    calls = len(re.findall(r"\b(?:read|tee|lseek)\(", text))
    tees = len(re.findall(r"\btee\(0,", text))
    return (calls, tees, r.stdout.decode()), None


def check(sh, work):
    # Two inputs, of LINES and of 2 * LINES lines: the difference of their counts is
    # what the extra lines cost, whatever the start-up of the program costs.
    inputs = {}
    for lines in (LINES, 2 * LINES):
        inputs[lines] = os.path.join(work, f"lines{lines}")
        with open(inputs[lines], "w") as f:
            for k in range(lines):
                f.write(LINE % k)
    failed = 0
    for name, via_pipe, per_line in (("file", False, 2), ("pipe", True, 3)):
        counts = {}
        for lines, data in inputs.items():
            result, err = count_calls(sh, data, via_pipe, work)
            if result is None:
                print(f"FAIL {name}: the shell failed: {err}")
                break
            calls, tees, out = result
            want = f"{lines} \n"
            if out != want:
                print(f"FAIL {name}: output {out!r}, expected {want!r}")
                break
            if via_pipe and tees == 0:
                print(f"FAIL {name}: the pipe was never peeked at")
                break
            counts[lines] = calls
        if len(counts) != 2:
            failed += 1
            continue
        extra = counts[2 * LINES] - counts[LINES]
        # A peek that finds the pipe empty (the writer is late) costs a wait for one byte
        # and a second peek: a few of those are no fault.
        bound = per_line * LINES + LINES // 20
        if extra > bound:
            print(f"FAIL {name}: {extra} calls for {LINES} more lines, expected at most {bound}")
            failed += 1
        else:
            print(f"PASS {name}: {extra} calls for {LINES} more lines")
    return failed


if __name__ == "__main__":
    sys.exit(main("readcalls-", check))
