#!/usr/bin/env python3
"""Write starting inputs for the fuzz targets into a working corpus directory.

The parser, expansion and whole-script targets start from the scripts of the case files; the others
from a few hand-written inputs.  Usage: seeds.py CASESDIR OUTDIR
"""
import hashlib
import os
import re
import sys

cases_dir, out_dir = sys.argv[1], sys.argv[2]

def put(target, data):
    d = os.path.join(out_dir, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)

scripts = []
for name in sorted(os.listdir(cases_dir)):
    if not name.endswith(".cases"):
        continue
    with open(os.path.join(cases_dir, name), encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    for m in re.finditer(r"^--- script\n(.*?)(?=^--- |^=== |\Z)", text, re.S | re.M):
        scripts.append(m.group(1))

for s in scripts:
    if len(s) < 4000:
        put("parse", s)
        put("script", s)
        put("expand", "\x00" + s)
        put("expand", "\x07" + s)
        for a in re.findall(r"\$\(\((.*?)\)\)", s):
            put("arith", a)

# The length and trim forms, bracket expressions, '!' and '(' in and-or lists and case
# patterns, and duplications from an expansion, quoted and unquoted, in here-documents too.
forms = [
    'echo ${#x} ${#} ${##} ${#-} ${#*} ${#@} "${#1}" ${#-w} ${##a} ${#:+y}\n',
    'echo ${x%.*} ${x%%.*} ${x#*/} ${x##*/} "${x%"$y"}" "${x#\'*\'}" ${x%\\*} "${@%.c}" ${*#?}\n',
    'echo "${x%"}"}" "a${x%}b}c" "${x-${y%*}*}" ${x#$(echo a)} ${x%$((1+2))} ${x#~} ${x%${#x}}\n',
    'cat <<E\n${x%\'.c\'} ${x%.*} "${x#"*"}" ${1##*[[:alpha:]]}\nE\n',
    'case $x in ([[:alpha:]]*|[^0-9]) a;; ([!a"-"z]) b;; (esac) ;; esac\n',
    'a && ! b || ! c | d; while ! e; do f >&$fd 2<&"$in" 3>&${x%?}; done\n',
    'echo ${x:#y} ${#x-y} "${x%"a}" ${#10}\n',
]
for s in forms:
    put("parse", s)
    for flag in ("\x00", "\x07", "\x0c", "\x12"):
        put("expand", flag + s)

for p in ["*.c\x00main.c", "[a-c]*\x00bxx", "[!]]?\x00x]", "\x81*\x00*", "*a*a*b\x00aaaaaaaaab",
          "[\x81]-a]\x00-", "[[:alpha:]]\x00a", "[^a]\x00b", "[![:digit:][:space:]]*\x00x1",
          "[[:alpha]\x00:", "[]-[:punct:]a-]\x00-", "*[[:xdigit:]][[:cntrl:]]\x00f\x7f",
          "[a\x81-z]\x00-", "[[:foo:]]\x00f"]:
    put("match", p)
for a in ["1+2*3", "(1+2)*-3", "!0 && 4 || 0", "7 / 0", "-2147483648 / -1", "((((1))))",
          "1 < 2 == 1", "10 % 3 >= 1", "x = y += n * 2", "n ? m : (x = 1)", "0 && (x /= 0)",
          "1 << 63 >> 2 & ~0 ^ 5 | 3", "0x7fffffffffffffff + 1", "-9223372036854775807 - 1",
          "(-9223372036854775807 - 1) % -1", "010 + 0X1f", "08", "1a", "a = 1 ? 2 : 3",
          "n <<= 64", "m >>= -1", "x %= 0", "n && m || !e", "a + 1", "b - g"]:
    put("arith", a)
for f in ["%d %s\x00" "42\x00word", "%5.2f|%-8s|%x\x00" "3.14159\x00ab\x00255",
          "%*d\x00" "5\x00" "7", "\\101\\n%c%c\x00xy", "%b\x00z", "%%%s\x00'A", "%i\x00" "0x1f",
          "%.*s\x00" "2\x00abcdef", "%e %G\x00" "1e10\x00" "-0.5",
          "%-6.2b|%*b\x00a\\tb\\0101\x00" "-9\x00\\1234\\c", "%b%b\x00\\e\\q\x00x\\"]:
    put("printf", f)
for m in ["022", "u=rwx,g=rx,o=", "a+X", "g=u", "o-w,u+x", "=r", "+", "0777", "u+r-w=x"]:
    put("umask", m)
for f in ["%d|%5u|%-5x|%#o|%.3s|%c\nABCDEFGHIJKLMNOP", "%*d %.*s\n\x00\x05\x00\x02",
          "%ld %X %%\n\xff\xff\xff\xff", "%#x %s"]:
    put("format", f)
