#!/usr/bin/env python3
"""Benchmark our shell against peer shells, side by side in one run.

Every case is a script in the language all the shells share (variables in
arithmetic written `$i`; only the test-loop and config-script cases use the
`test` builtin).  Each case prints a final line that works as a checksum; a shell whose last line differs from ours is
reported and its time does not count.  The shells are run interleaved (A B C
... A B C) after a warm-up; the table gives the median wall time and the
peak resident memory (from wait4) per case and shell, and the ratio of our
median to the fastest peer's.

    python3 bench/bench.py --sh build/sh [--runs 5] [--case NAME ...] [--no-record]
"""

import argparse
import datetime
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

PEERS = [
    # (label, argv prefix, Debian package)
    ("bash", ["bash", "--posix"], "bash"),
    ("mksh", ["mksh"], "mksh"),
    ("ksh", ["ksh93"], "ksh"),
    ("yash", ["yash"], "yash"),
    ("zsh", ["zsh", "--emulate", "sh"], "zsh"),
]

# ksh93 has no `local` in POSIX-style functions; typeset is the nearest thing.
PRELUDE = 'case ${KSH_VERSION-} in *93*) alias local=typeset;; esac\n'

# A loop that runs $N times: `case` gives the condition, since there is no
# `test` builtin.
def loop(body, n="$N", var="i"):
    return (f"{var}=0\n"
            f"while case ${var} in {n}) false;; *) true;; esac; do\n"
            f"{body}\n"
            f"{var}=$(( ${var} + 1 ))\n"
            f"done\n")


def case_arith(scale):
    n = 150000 * scale
    return PRELUDE + f"N={n}\ns=0\n" + loop("s=$(( ($s + $i * 7) % 1000003 ))") + "echo $s\n", {}


def case_concat(scale):
    n = 8000 * scale
    return PRELUDE + f"N={n}\ns=\n" + loop('s="$s$i,"') + 'echo "$s" | cksum\n', {}


def case_functions(scale):
    n = 60000 * scale
    body = ("f() {\n  local a b\n  a=$1 b=$2\n  r=$(( ($a * 3 + $b) % 1000003 ))\n}\n"
            f"N={n}\nt=0\n" + loop("f $i $t\nt=$r") + "echo $t\n")
    return PRELUDE + body, {}


def case_case(scale):
    n = 18000 * scale
    words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu"
    body = (f"N={n}\nc=0\nwords='{words}'\n" + loop(
        "for w in $words; do\n"
        "  case $w in\n"
        "  a*a) c=$(( $c + 1 ));;\n"
        "  *eta) c=$(( $c + 2 ));;\n"
        "  [dg]*) c=$(( $c + 3 ));;\n"
        "  ?u|??u) c=$(( $c + 4 ));;\n"
        "  *) c=$(( $c + 5 ));;\n"
        "  esac\n"
        "done", n="$N") + "echo $c\n")
    return PRELUDE + body, {}


def case_split(scale):
    n = 120 * scale
    # Build a long colon-separated string once, then split it repeatedly.
    body = ("s=0\nj=1\n"
            "while case $j in 2000) false;; *) true;; esac; do s=\"$s:$j\"; j=$(( $j + 1 )); done\n"
            f"N={n}\nt=0\n" + loop(
                "IFS=:\nset -- $s\nIFS=' '\nfor x do t=$(( ($t + $x) % 1000003 )); done")
            + "echo $t $#\n")
    return PRELUDE + body, {}


def case_subst_builtin(scale):
    n = 2000 * scale
    return PRELUDE + f"N={n}\nt=0\n" + loop("x=$(echo $i)\nt=$(( ($t + $x) % 1000003 ))") + "echo $t\n", {}


def case_subst_external(scale):
    n = 500 * scale
    return PRELUDE + f"N={n}\nt=0\n" + loop("x=$(/bin/echo $i)\nt=$(( ($t + $x) % 1000003 ))") + "echo $t\n", {}


def case_forkexec(scale):
    n = 1000 * scale
    return PRELUDE + f"N={n}\n" + loop("/bin/true") + "echo $i\n", {}


def case_readpipe(scale):
    n = 100000 * scale
    data = "".join(f"{k}\n" for k in range(n))
    body = ("t=0\ncat lines.txt | { while read l; do t=$(( ($t + $l) % 1000003 )); done; echo $t; }\n")
    return PRELUDE + body, {"lines.txt": data}


def case_read_fields(scale):
    # read splitting each line into fields, over a pipe, with a body that does no work.
    n = 40000 * scale
    data = "".join(f"{k} alpha{k % 7} beta gamma delta\n" for k in range(n))
    body = ('cat lines.txt | { while read n a b c; do last="$n $a $c"; done; echo "$last"; }\n')
    return PRELUDE + body, {"lines.txt": data}


def case_split_set(scale):
    # Split a 20,000-field value into the positional parameters, 40 times.
    n = 40 * scale
    body = (f"long=$(seq -s : 1 20000)\nN={n}\nIFS=:\n" + loop("set -- $long") + 'echo "$# $1 $20000"\n')
    return PRELUDE + body, {}


def case_config_script(scale):
    # The shape of a configure or init script: read key=value lines from a file, cut them
    # with the trim forms, test them with [ and build output with printf.
    n = 10 * scale
    conf = []
    for k in range(2000):
        if k % 10 == 0:
            conf.append(f"# section {k // 10}\n")
        conf.append(f"key{k}=value {k} of the config\n" if k % 3 else f"empty{k}=\n")
    body = (f"N={n}\n" + loop(
        "while IFS= read -r line; do\n"
        "  case $line in '#'*|'') continue;; esac\n"
        "  key=${line%%=*} val=${line#*=}\n"
        "  if [ -n \"$val\" ] && [ \"$key\" != key7 ]; then\n"
        "    printf '%s: %s\\n' \"$key\" \"$val\"\n"
        "  else\n"
        "    printf '%s is empty\\n' \"${key#empty}\"\n"
        "  fi\n"
        "done < conf.txt > out.txt") + "cksum < out.txt\n")
    return PRELUDE + body, {"conf.txt": "".join(conf)}


def case_heredoc(scale):
    n = 400 * scale
    lines = "".join(f"line {k} of $name with $value and more text here\n" for k in range(500))
    body = (f"name=bench value=42\nN={n}\n" + loop(
        "cat <<EOF >/dev/null\n" + lines + "EOF") +
        "cat <<EOF | cksum\n" + lines + "EOF\n")
    return PRELUDE + body, {}


def case_glob(scale):
    n = 120 * scale
    files = {f"g/f{k:05d}.txt": "" for k in range(5000)}
    body = f"N={n}\nt=0\n" + loop("set -- g/*.txt\nt=$(( $t + $# ))") + 'echo $t "$1" "$2"\n'
    return PRELUDE + body, files


def case_parse(scale):
    # A 20,000-line file of function definitions and `if` blocks, read 15
    # times, each time in a fresh subshell so no function is redefined.  Every
    # `case` has a default arm: the shells differ in the status of a `case`
    # that matches nothing.
    n = 2000 * scale
    parts = []
    for k in range(n):
        parts.append(f"fn{k}() {{\n  if case $1 in {k}) true;; *) false;; esac; then\n"
                     f"    r=$(( $1 * 2 ))\n  elif case $1 in x) true;; *) false;; esac; then\n"
                     f"    r=0\n  else\n    r=$(( $1 + {k} ))\n  fi\n  echo $r >/dev/null\n}}\n")
    body = "N=15\n" + loop(f"( . ./defs.sh; fn{n - 1} $i )") + f". ./defs.sh\nfn{n - 1} 5\necho $r\n"
    return PRELUDE + body, {"defs.sh": "".join(parts)}


def case_eval(scale):
    n = 50000 * scale
    return PRELUDE + f"N={n}\nt=0\n" + loop(
        "eval \"v$i=\\$(( $i % 97 ))\"\neval \"t=\\$(( (\\$t + \\$v$i) % 1000003 ))\"") + "echo $t\n", {}


def case_test(scale):
    n = 100000 * scale
    body = (f"N={n}\nc=0\ni=0\n"
            "while [ \"$i\" -lt $N ]; do\n"
            "  if test $(( $i % 3 )) -eq 0 -a -n \"$i\" || [ ! \"$i\" != 7 ]; then c=$(( $c + 1 )); fi\n"
            "  i=$(( $i + 1 ))\n"
            "done\necho $c $i\n")
    return PRELUDE + body, {}


# The test builtin against the external program: the same loop of 10,000 tests, with `[`
# and with the system's /usr/bin/[, measured on our shell only.
TEST_LOOP_N = 10000
TEST_PROGRAMS = {"test-builtin": "[", "test-external": "/usr/bin/["}


def case_test_program(name):
    def make(scale):
        n = TEST_LOOP_N * scale
        prog = TEST_PROGRAMS[name]
        return (f"N={n}\ni=0\nwhile {prog} \"$i\" -lt $N ]; do i=$(( $i + 1 )); done\necho $i\n", {})
    return make


CASES = {
    "arith-loop": case_arith,
    "concat": case_concat,
    "functions": case_functions,
    "case-match": case_case,
    "ifs-split": case_split,
    "subst-builtin": case_subst_builtin,
    "subst-external": case_subst_external,
    "fork-exec": case_forkexec,
    "read-pipeline": case_readpipe,
    "read-fields": case_read_fields,
    "split-set": case_split_set,
    "config-script": case_config_script,
    "heredoc": case_heredoc,
    "glob": case_glob,
    "parse": case_parse,
    "eval": case_eval,
    "test-loop": case_test,
}

COMPARISONS = {name: case_test_program(name) for name in TEST_PROGRAMS}

# Cases whose cost must grow linearly with their size.
LINEAR = ["arith-loop", "parse", "heredoc", "glob"]

STARTUP_SPAWNS = 1000


def ensure_peers(install):
    have = []
    missing = []
    for label, argv, pkg in PEERS:
        if shutil.which(argv[0]):
            have.append((label, argv))
        else:
            missing.append(pkg)
    if missing and install:
        sudo = ["env"] if os.geteuid() == 0 else ["sudo", "env"]
        sudo.append("DEBIAN_FRONTEND=noninteractive")
        cmd = sudo + ["apt-get", "install", "-y", "-q"] + missing
        print("installing peer shells:", " ".join(missing), file=sys.stderr)
        if subprocess.run(cmd, stdout=subprocess.DEVNULL).returncode != 0:
            # A fresh machine may not have the package lists yet.
            subprocess.run(sudo + ["apt-get", "update", "-q"], stdout=subprocess.DEVNULL)
            subprocess.run(cmd, stdout=subprocess.DEVNULL)
        return ensure_peers(False)
    for pkg in missing:
        print(f"warning: peer shell package {pkg} is not installed", file=sys.stderr)
    return have


def build_tools(workdir):
    """Compile the launcher and the floor program (a C program that just exits)."""
    cc = shutil.which("cc") or shutil.which("gcc")
    spawn = os.path.join(workdir, "spawn")
    floor = os.path.join(workdir, "floor")
    with open(floor + ".c", "w") as f:
        f.write("int main(void) { return 0; }\n")
    for exe, src in ((spawn, os.path.join(HERE, "spawn.c")), (floor, floor + ".c")):
        if subprocess.run([cc, "-O2", "-o", exe, src]).returncode != 0:
            raise SystemExit(f"cannot compile {src}")
    return spawn, floor


def run_series(spawn, count, argv, cwd, env):
    """Run argv `count` times through the launcher: (seconds, peak KiB, status, stdout)."""
    outfile = os.path.join(cwd, ".out")
    prog = shutil.which(argv[0], path=env["PATH"]) or argv[0]
    r = subprocess.run([spawn, str(count), outfile, prog] + argv[1:], cwd=cwd, env=env,
                       capture_output=True, text=True)
    secs, peak, status = r.stdout.split()
    with open(outfile, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return float(secs), int(peak), int(status), text


def prepare(case, scale, workdir):
    script, files = (CASES.get(case) or COMPARISONS[case])(scale)
    d = os.path.join(workdir, f"{case}-{scale}")
    os.makedirs(d, exist_ok=True)
    for name, text in files.items():
        p = os.path.join(d, name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w") as f:
            f.write(text)
    with open(os.path.join(d, "case.sh"), "w") as f:
        f.write(script)
    return d


def last_line(text):
    lines = text.strip().splitlines()
    return lines[-1].strip() if lines else ""


def measure(spawn, shells, case, scale, runs, workdir, env):
    """Interleaved runs; returns {label: (median, peak, lastline, ok)}."""
    results = {label: [] for label, _ in shells}
    if case == "startup":
        for _ in range(runs + 1):
            for label, argv in shells:
                cmd = argv if label == "floor" else argv + ["-c", ":"]
                results[label].append(run_series(spawn, STARTUP_SPAWNS, cmd, workdir, env))
    else:
        d = prepare(case, scale, workdir)
        for _ in range(runs + 1):  # the first round is the warm-up
            for label, argv in shells:
                results[label].append(run_series(spawn, 1, argv + ["case.sh"], d, env))
    summary = {}
    for label, rs in results.items():
        rs = rs[1:]  # drop the warm-up
        times = [r[0] for r in rs]
        summary[label] = (statistics.median(times), max(r[1] for r in rs),
                          last_line(rs[-1][3]), all(r[2] == 0 for r in rs))
    return summary


def fmt_time(t):
    return f"{t * 1000:.0f} ms" if t < 10 else f"{t:.1f} s"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sh", default=os.path.join(ROOT, "build", "sh"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--case", action="append", help="run only these cases")
    ap.add_argument("--no-install", action="store_true")
    ap.add_argument("--no-record", action="store_true", help="do not append to RESULTS.md")
    opts = ap.parse_args()

    ours = os.path.abspath(opts.sh)
    peers = ensure_peers(not opts.no_install)
    shells = [("sh", [ours])] + peers
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LC_ALL": "C", "HOME": "/tmp"}
    cases = opts.case or (["startup"] + list(CASES))
    workdir = tempfile.mkdtemp(prefix="shbench.")
    rows = []
    ratios = []
    problems = []
    versus = []
    try:
        spawn, floor = build_tools(workdir)
        for case in cases:
            these = list(shells)
            if case == "startup":
                these.append(("floor", [floor]))
            print(f"running {case} ...", file=sys.stderr, flush=True)
            res = measure(spawn, these, case, 1, opts.runs, workdir, env)
            want = res["sh"][2]
            peer_times = []
            cells = []
            for label, _ in these:
                if label == "floor":
                    continue
                t, peak, line, ok = res[label]
                mark = ""
                if not ok:
                    mark = " (failed)"
                elif line != want:
                    mark = " (differs)"
                if label != "sh" and not mark:
                    peer_times.append(t)
                cells.append(f"{fmt_time(t)} / {peak / 1024:.1f} MiB{mark}")
                if mark:
                    problems.append(f"{case}: {label}{mark}: last line {line!r}, ours {want!r}")
            ratio = res["sh"][0] / min(peer_times) if peer_times else float("nan")
            if not math.isnan(ratio):
                ratios.append(ratio)
            extra = ""
            if case == "startup":
                extra = f" (floor ratio {res['sh'][0] / res['floor'][0]:.2f})"
            rows.append(f"| {case} | " + " | ".join(cells) + f" | {ratio:.2f}{extra} |")

        linear = []
        for case in LINEAR:
            if case not in cases:
                continue
            one = measure(spawn, [("sh", [ours])], case, 1, opts.runs, workdir, env)["sh"][0]
            two = measure(spawn, [("sh", [ours])], case, 2, opts.runs, workdir, env)["sh"][0]
            linear.append(f"- {case}: size x2 takes {two / one:.2f}x the time")

        if "test-loop" in cases:
            print("running test-builtin, test-external ...", file=sys.stderr, flush=True)
            t = {name: measure(spawn, [("sh", [ours])], name, 1, opts.runs, workdir, env)["sh"]
                 for name in TEST_PROGRAMS}
            b, e = t["test-builtin"], t["test-external"]
            if b[2] != e[2] or not (b[3] and e[3]):
                problems.append(f"test-builtin/test-external: last lines {b[2]!r}, {e[2]!r}")
            versus.append(f"- {TEST_LOOP_N} tests `[ \"$i\" -lt $N ]`: builtin {fmt_time(b[0])}, "
                          f"/usr/bin/[ {fmt_time(e[0])}: the builtin is {e[0] / b[0]:.0f}x as fast")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    labels = [l for l, _ in shells]
    header = "| case | " + " | ".join(labels) + " | ours / fastest peer |"
    sep = "|" + "---|" * (len(labels) + 2)
    geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios)) if ratios else float("nan")
    out = [header, sep] + rows + ["", f"Geometric mean of the ratios: {geo:.2f}"]
    if linear:
        out += ["", "Growth with size (ours):"] + linear
    if versus:
        out += ["", "Test builtin against the external program (ours):"] + versus
    if problems:
        out += ["", "Problems:"] + [f"- {p}" for p in problems]
    text = "\n".join(out)
    print(text)

    if not opts.no_record:
        commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True).stdout.strip() or "unknown"
        stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
        with open(os.path.join(HERE, "RESULTS.md"), "a") as f:
            f.write(f"\n## {stamp}, commit {commit}, {opts.runs} runs\n\n"
                    "Cells: median wall time / peak resident memory.\n\n" + text + "\n")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
