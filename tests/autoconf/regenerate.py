#!/usr/bin/env python3
"""Regenerate configure and config.h.in of this directory from configure.ac.

autoconf is a /bin/sh script and autom4te runs m4 through /bin/sh; on Debian /bin/sh is an
ash-family shell, which our tests never run.  So autoheader and autoconf run in a private
mount namespace in which /bin/sh is bash; the namespace ends with the command and nothing
outside it changes.  Needs the autoconf package and unshare (util-linux).
Usage: regenerate.py
"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
bash = "/bin/bash"
script = (
    'mount --bind "$1" /bin/sh && cmp -s /bin/sh "$1" && '
    'autoheader && autoconf && rm -rf autom4te.cache'
)
r = subprocess.run(["unshare", "--map-root-user", "--mount", "--propagation", "private",
                    bash, "-c", script, "regenerate", bash], cwd=here)
sys.exit(r.returncode)
