"""The runner that the stress and hostile-input tables share.

Each entry of a table is a function that raises Failure (or any exception) when what it
checks does not hold.  run_table parses `--sh PATH [--keep] [NAME ...]`, runs the entries
named (all by default) each in a fresh temporary directory, prints PASS or FAIL for each
and returns the exit status: 0 when all passed, 1 when one failed, 2 for an unknown name.
"""

import argparse
import os
import shutil
import sys
import tempfile
import traceback


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def run_table(entries, prefix, start, after=None):
    """start(shell path) is called once before the entries run; after(), when given, runs
    after each entry as a part of it."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--sh", required=True)
    ap.add_argument("--keep", action="store_true", help="keep the temporary directories")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    start(os.path.abspath(a.sh))
    unknown = set(a.names) - {fn.__name__ for fn in entries}
    if unknown:
        print("no such entry: " + " ".join(sorted(unknown)))
        return 2
    failed = 0
    for fn in entries:
        if a.names and fn.__name__ not in a.names:
            continue
        tmp = tempfile.mkdtemp(prefix=prefix)
        cwd = os.getcwd()
        os.chdir(tmp)
        try:
            fn()
            if after is not None:
                after()
            print(f"PASS {fn.__name__}")
        except Failure as e:
            failed += 1
            print(f"FAIL {fn.__name__}: {e}")
        except Exception:
            failed += 1
            print(f"FAIL {fn.__name__}:")
            traceback.print_exc(file=sys.stdout)
        finally:
            os.chdir(cwd)
            if not a.keep:
                shutil.rmtree(tmp, ignore_errors=True)
        sys.stdout.flush()
    print(f"{failed} failed" if failed else "all passed")
    return 1 if failed else 0
