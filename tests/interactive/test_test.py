#!/usr/bin/env python3
"""test -t on a terminal: the descriptors that reach the pseudo-terminal are terminals,
a redirected one is not."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyshell import PtyShell, main, shell_path  # noqa: E402

SH = shell_path()


def test_t_on_a_terminal():
    script = ("[ -t 0 ]; a=$?; test -t 1; b=$?; test -t 2; c=$?; test -t 1 >/dev/null; d=$?; "
              "test -t ' 1 '; e=$?; echo \"t=$a$b$c$d$e\"")
    with PtyShell(SH, ["-c", script]) as p:
        p.expect(r"t=00010\r?\n")
        assert p.wait() == 0


if __name__ == "__main__":
    main([test_t_on_a_terminal])
