#!/usr/bin/env python3
"""The FreeDOS package that make dist builds: unpacked with Debian's unzip, it has the layout
FreeDOS's package tools install, 8.3 upper-case names, CR LF texts, and the built LUNIVAR.EXE."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import zipfile

LAYOUT = {
    "APPINFO/LUNIVAR.LSM",
    "BIN/LUNIVAR.EXE",
    "DOC/LUNIVAR/LUNIVAR.TXT",
    "DOC/LUNIVAR/LICENSE.TXT",
    "SOURCE/LUNIVAR/SOURCES.ZIP",
}
TEXTS = ["APPINFO/LUNIVAR.LSM", "DOC/LUNIVAR/LUNIVAR.TXT", "DOC/LUNIVAR/LICENSE.TXT"]
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author", "Maintained-by",
              "Primary-site", "Original-site", "Platforms", "Copying-policy"]
NAME_8_3 = re.compile(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?")


def problems_of(zip_path, exe_path, source):
    problems = []
    # FreeDOS's installer names the package after the zip and wants APPINFO\<that name>.LSM in it:
    # as anything but LUNIVAR.ZIP the package installs as no package at all, or as another one.
    if os.path.basename(zip_path) != "LUNIVAR.ZIP":
        problems.append(f"{os.path.basename(zip_path)}: the package must be called LUNIVAR.ZIP, the name"
                        " FDINST installs it under and removes it by")
    with zipfile.ZipFile(zip_path) as z:
        entries = z.infolist()
    names = {e.filename.rstrip("/") for e in entries if not e.is_dir()}
    if names != LAYOUT:
        problems.append(f"files {sorted(names)}, expected {sorted(LAYOUT)}")
    stem = os.path.splitext(os.path.basename(zip_path))[0].upper()
    if f"APPINFO/{stem}.LSM" not in names:
        problems.append(f"no APPINFO/{stem}.LSM: FDINST refuses a zip without the entry of its own name")
    for e in entries:
        for part in e.filename.rstrip("/").split("/"):
            if not NAME_8_3.fullmatch(part):
                problems.append(f"{e.filename}: {part!r} is not an upper-case 8.3 name")
        if not e.is_dir() and e.compress_type != zipfile.ZIP_DEFLATED:
            problems.append(f"{e.filename}: compression method {e.compress_type}, not deflate")
    if names != LAYOUT:
        return problems  # the contents cannot be judged where the files are not

    with tempfile.TemporaryDirectory() as tree:
        run = subprocess.run(["unzip", "-q", zip_path, "-d", tree], capture_output=True, text=True)
        if run.returncode != 0:
            return problems + [f"unzip failed: {run.stderr.strip()}"]

        def read(name):
            with open(os.path.join(tree, name), "rb") as f:
                return f.read()

        for name in TEXTS:
            data = read(name)
            if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n") or \
                    data.count(b"\r") != data.count(b"\r\n"):
                problems.append(f"{name}: not CR LF throughout")
        with open(exe_path, "rb") as f:
            exe = f.read()
        if read("BIN/LUNIVAR.EXE") != exe:
            problems.append(f"BIN/LUNIVAR.EXE differs from {exe_path}")
        with open(os.path.join(source, "doc", "LUNIVAR.TXT"), "rb") as f:
            if read("DOC/LUNIVAR/LUNIVAR.TXT") != f.read():
                problems.append("DOC/LUNIVAR/LUNIVAR.TXT differs from doc/LUNIVAR.TXT")
        with open(os.path.join(source, "LICENSE"), "rb") as f:
            if read("DOC/LUNIVAR/LICENSE.TXT") != f.read().replace(b"\n", b"\r\n"):
                problems.append("DOC/LUNIVAR/LICENSE.TXT is not LICENSE with CR LF")

        lsm = read("APPINFO/LUNIVAR.LSM").decode("ascii").split("\r\n")
        if lsm[0] != "Begin3" or lsm[-2:] != ["End", ""]:
            problems.append("LUNIVAR.LSM: does not run from Begin3 to End")
        fields = dict(re.match(r"([A-Za-z-]+):\s*(.*)", l).groups() for l in lsm if re.match(r"[A-Za-z-]+:", l))
        for field in LSM_FIELDS:
            if not fields.get(field):
                problems.append(f"LUNIVAR.LSM: no {field}")
        shown = rb"monitors, version " + re.escape(fields.get("Version", "?").encode()) + rb"(?![0-9A-Za-z.])"
        if fields.get("Version") and not re.search(shown, exe):
            problems.append(f"LUNIVAR.LSM: version {fields['Version']} is not the one LUNIVAR.EXE shows")
        if not re.fullmatch(r"\d{4}-\d\d-\d\d", fields.get("Entered-date", "")):
            problems.append("LUNIVAR.LSM: Entered-date is not YYYY-MM-DD")
        # Package lists show only the first line of the description: it must be a whole sentence.
        if not fields.get("Description", "").endswith("."):
            problems.append("LUNIVAR.LSM: the first line of Description is no sentence of its own")
        if any(len(l) > 80 for l in lsm):
            problems.append("LUNIVAR.LSM: a line longer than 80 columns")

        with zipfile.ZipFile(os.path.join(tree, "SOURCE", "LUNIVAR", "SOURCES.ZIP")) as s:
            packed = set(s.namelist())
        tracked = subprocess.run(["git", "-C", source, "ls-files"], capture_output=True, text=True)
        if tracked.returncode == 0:
            wanted = {f for f in tracked.stdout.splitlines() if os.path.isfile(os.path.join(source, f))}
            if packed != wanted:
                problems.append(f"SOURCES.ZIP: missing {sorted(wanted - packed)[:5]}, extra {sorted(packed - wanted)[:5]}")
        for needed in ("Makefile", "resident/image.asm", "platform/lunivar.ld", "frontend/main.cpp"):
            if needed not in packed:
                problems.append(f"SOURCES.ZIP: no {needed}")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--zip", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--source", required=True, help="the repository the package was made from")
    a = ap.parse_args()
    if not os.path.isfile(a.zip):
        print(f"FAIL: {a.zip} does not exist: make dist builds it (make test does too)")
        return 1
    problems = problems_of(a.zip, a.exe, a.source)
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print(f"PASS: {a.zip}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
