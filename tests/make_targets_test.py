#!/usr/bin/env python3
"""The make targets that run something print what they did and its result, never make's or
CMake's chatter; make help names every target once.

Runs make in the source tree as a developer would, on the build that is there (so the build
steps are no-ops and the run takes seconds). The pictures go to a folder of this test, never
into doc/."""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What make and CMake say about themselves, and the commands make echoes.
CHATTER = [re.compile(p) for p in (
    r"^g?make(\[\d+\])?: ",                 # Entering/Leaving directory, Nothing to be done, ***
    r"(Entering|Leaving) directory",
    r"^-- ",                                # CMake configuring
    r"^\[ *\d+%\]",                         # CMake building
    r"^(Scanning dependencies|Consolidate compiler generated|Test project )",
    r"^  (CXX16|NASM|LABELS|LD) ",          # the DOS build's steps
    r"^(cmake|ctest|cd|cp|mkdir|rm|nasm|ld|g\+\+|c\+\+|scripts/|build/)\b",
)]


def environment():
    """Make's own variables from an enclosing make (make test) would turn this make into a
    sub-make; only the JOBS it was given is kept."""
    env = dict(os.environ)
    flags = env.pop("MAKEFLAGS", "")
    for name in ("MFLAGS", "MAKELEVEL", "MAKEOVERRIDES"):
        env.pop(name, None)
    jobs = re.search(r"(?:^|\s)JOBS=(\S+)", flags)
    return env, ([f"JOBS={jobs.group(1)}"] if jobs else [])


class Make:
    def __init__(self, source):
        self.source = source
        self.env, self.extra = environment()
        self.problems = []

    def run(self, *args, stdin=""):
        """make ARGS with `stdin` piped in; its lines, with a problem noted for a failure or a
        line of chatter."""
        # As typed in the checkout: no -C or --no-print-directory, which sub-makes would inherit.
        p = subprocess.run(["make", *args, *self.extra], cwd=self.source, env=self.env, input=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        lines = p.stdout.splitlines()
        what = "make " + " ".join(args)
        if p.returncode != 0:
            self.problems.append(f"{what}: exit status {p.returncode}:\n" + p.stdout)
        for line in lines:
            if any(c.search(line) for c in CHATTER):
                self.problems.append(f"{what}: chatter: {line!r}")
        return lines

    def expect(self, what, lines, pattern):
        if not any(re.search(pattern, line) for line in lines):
            self.problems.append(f"{what}: no line matches {pattern!r}; it printed:\n" + "\n".join(lines))


def digest(folder, names):
    return {n: hashlib.sha256(open(os.path.join(folder, n), "rb").read()).hexdigest()
            for n in names if os.path.exists(os.path.join(folder, n))}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    a = ap.parse_args()
    make = Make(a.source)

    with open(os.path.join(a.source, "Makefile")) as f:
        phony = {t for line in f if line.startswith(".PHONY:") for t in line.split(":", 1)[1].split()}
    listed = [m.group(1) for line in make.run("help") for m in [re.match(r"make (\S+) ", line)] if m]
    for target in sorted(phony):
        if listed.count(target) != 1:
            make.problems.append(f"make help lists {target} {listed.count(target)} times, not once")
    for target in sorted(set(listed) - phony):
        make.problems.append(f"make help lists {target}, which is no target")

    # make run starts at the prompt with its hint, so a piped script's first line is a command;
    # with ARGS the program runs first.
    lines = make.run("run", stdin="exit\n")
    if (len(lines) != 5 or not lines[0].startswith("[the simulated PC: ") or not lines[1].startswith("[try lunivar")
            or lines[2:] != ["C:\\>exit", "", "[the simulated PC is switched off]"]):
        make.problems.append("make run does not start at the prompt with its hint:\n" + "\n".join(lines))
    lines = make.run("run", "ARGS=t15", stdin="exit\n")
    make.expect("make run ARGS=t15", lines, r"^Power Saving will be activated after 15 minutes with no keypress$")
    if any(line.startswith("[try lunivar") for line in lines) or lines[-2:] != ["", "[the simulated PC is switched off]"]:
        make.problems.append("make run ARGS=t15 did not run the program first:\n" + "\n".join(lines))

    lines = make.run("bench")
    make.expect("make bench", lines, r"^== ResidentHandlers$")
    make.expect("make bench", lines, r"LUNIVAR\.EXE, bytes +\d+$")

    lines = make.run("fuzz", "COUNT=50")
    make.expect("make fuzz", lines, r"^fuzz: 50 cases, seed 1, .*, 0 faults$")

    lines = make.run("soak", "TICKS=1000")
    for pattern in (r"^soak low: 1000 ticks, ", r"^soak high: 1000 ticks, ", r"^soak: .*, 0 faults$"):
        make.expect("make soak", lines, pattern)

    pictures = ["help.png", "install.png", "timeline.svg"]
    doc = os.path.join(a.source, "doc")
    committed = digest(doc, pictures)
    out = tempfile.mkdtemp(prefix="lunivar-pictures-")
    try:
        for expected in (
                {p: "new" for p in pictures},
                {p: "unchanged" for p in pictures},
                {"help.png": "unchanged", "install.png": "changed", "timeline.svg": "unchanged"}):
            if expected["install.png"] == "changed":
                with open(os.path.join(out, "install.png"), "ab") as f:
                    f.write(b"\0")
            lines = make.run("pictures", f"PICTURES={out}")
            said = {os.path.basename(m.group(1)): m.group(2) for line in lines
                    for m in [re.match(r"^(\S+): (new|changed|unchanged)$", line)] if m}
            if said != expected:
                make.problems.append(f"make pictures said {said}, not {expected}:\n" + "\n".join(lines))
        if digest(out, pictures) != digest(os.path.join(a.source, "build", "pictures"), pictures):
            make.problems.append("make pictures did not leave the build's pictures in PICTURES")
    finally:
        shutil.rmtree(out)
    if digest(doc, pictures) != committed:
        make.problems.append("make pictures with PICTURES= changed doc/")

    for p in make.problems:
        print(p)
    return 1 if make.problems else 0


if __name__ == "__main__":
    sys.exit(main())
