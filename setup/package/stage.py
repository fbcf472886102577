#!/usr/bin/env python3
"""Stages the installable Zelnar package tree: krvpckg.inf, the setup program,
and every file the package description lists, from the package sources and the
built programs. The icons and the PDF documents are made here."""

import argparse
import os
import shutil
import struct
import sys


# 16x16 icons drawn as rows of palette letters.
ICONS = {
    "sh.ico": ({".": (32, 32, 32), "g": (80, 220, 80)}, [
        "................",
        "................",
        "..g.............",
        "...g............",
        "....g...........",
        ".....g..........",
        "......g.........",
        ".....g..........",
        "....g...........",
        "...g............",
        "..g.....gggggg..",
        "................",
        "................",
        "................",
        "................",
        "................",
    ]),
    "pdf.ico": ({".": (250, 250, 250), "r": (200, 30, 30)}, [
        "................",
        ".rrrrrrrrrrrrrr.",
        ".r............r.",
        ".r.rrrrrrrrrr.r.",
        ".r............r.",
        ".r.rrrrrrrrrr.r.",
        ".r............r.",
        ".r.rrrrrrr....r.",
        ".r............r.",
        ".r.rrrrrrrrrr.r.",
        ".r............r.",
        ".r.rrrrr......r.",
        ".r............r.",
        ".rrrrrrrrrrrrrr.",
        "................",
        "................",
    ]),
    "uninstal.ico": ({".": (200, 200, 200), "k": (40, 40, 40)}, [
        "................",
        ".kk..........kk.",
        "..kk........kk..",
        "...kk......kk...",
        "....kk....kk....",
        ".....kk..kk.....",
        "......kkkk......",
        ".......kk.......",
        "......kkkk......",
        ".....kk..kk.....",
        "....kk....kk....",
        "...kk......kk...",
        "..kk........kk..",
        ".kk..........kk.",
        "................",
        "................",
    ]),
}


def make_icon(palette, rows):
    """A one-image .ico file: 16x16, 32 bits a pixel, bottom-up rows."""
    pixels = b""
    for row in reversed(rows):
        for ch in row:
            r, g, b = palette[ch]
            pixels += bytes((b, g, r, 255))
    mask = b"\0" * (4 * 16)  # AND mask: 16 rows of 32 bits, all opaque
    header = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(image), 22) + image


def pdf_escape(line):
    return line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def make_pdf(title, text):
    """A plain PDF of the text in Courier, 60 lines a page."""
    lines = text.expandtabs(8).split("\n")
    pages = [lines[k:k + 60] for k in range(0, max(len(lines), 1), 60)]
    objects = []  # bodies; object k+1 is objects[k]
    objects.append(b"<< /Type /Catalog /Pages 2 0 R >>")
    objects.append(None)  # pages, filled in below
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")
    page_ids = []
    for page in pages:
        stream = "BT /F1 10 Tf 12 TL 50 770 Td\n"
        stream += "".join("(%s) '\n" % pdf_escape(l) for l in page)
        stream += "ET\n"
        data = stream.encode("latin-1", "replace")
        objects.append(b"<< /Length %d >>\nstream\n" % len(data) + data + b"endstream")
        content_id = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % content_id)
        page_ids.append(len(objects))
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % i for i in page_ids), len(page_ids))
    objects.append(b"<< /Title (%s) /Producer (Zelnar package staging) >>" % pdf_escape(title).encode("latin-1"))
    info_id = len(objects)
    out = b"%PDF-1.4\n"
    offsets = []
    for k, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (k + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, info_id, xref)
    return out


def read_inf(path):
    sections, current = {}, None
    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("["):
                current = sections.setdefault(line[1:-1], [])
            else:
                current.append(line)
    return sections


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--source", required=True, help="package sources (setup/package)")
    ap.add_argument("--out", required=True, help="directory to stage the package in")
    ap.add_argument("--sh", required=True)
    ap.add_argument("--setup", required=True)
    ap.add_argument("--strsignal", required=True)
    ap.add_argument("--pwd", default="/bin/pwd")
    args = ap.parse_args()

    src, out = args.source, args.out
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)

    def put(rel, data=None, copy_from=None, mode=0o644):
        dest = os.path.join(out, *rel.split("\\"))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        if copy_from is not None:
            shutil.copyfile(copy_from, dest)
            mode = os.stat(copy_from).st_mode & 0o777
        else:
            with open(dest, "wb") as f:
                f.write(data)
        os.chmod(dest, mode)

    put("krvpckg.inf", copy_from=os.path.join(src, "krvpckg.inf"))
    put("setup", copy_from=args.setup)
    put("bin\\sh", copy_from=args.sh)
    put("bin\\pwd", copy_from=args.pwd)
    put("bin\\strsig~1", copy_from=args.strsignal)
    for rel in ("bin\\_b500~1", "bin\\locale~1", "etc\\profile", "share\\more~1.hel", "pubs\\sh.txt",
                "psxss\\PSXSS.EXE", "psxss\\PSXDLL.DLL", "psxss\\POSIX.EXE"):
        put(rel, copy_from=os.path.join(src, *rel.split("\\")))
    with open(os.path.join(src, "pubs", "overview.txt"), encoding="utf-8") as f:
        put("pubs\\overview.pdf", make_pdf("Zelnar Online Library", f.read()))
    with open(os.path.join(src, "pubs", "sh.txt"), encoding="utf-8") as f:
        put("pubs\\curef.pdf", make_pdf("Zelnar Commands Reference", f.read()))
    for name, (palette, rows) in ICONS.items():
        put(name, make_icon(palette, rows))

    missing = [rel for files in read_inf(os.path.join(src, "krvpckg.inf")).values() for rel in files
               if not os.path.isfile(os.path.join(out, *rel.split("\\")))]
    if missing:
        sys.exit("stage.py: files listed in krvpckg.inf but not staged: " + ", ".join(missing))


if __name__ == "__main__":
    main()
