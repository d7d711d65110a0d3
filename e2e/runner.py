#!/usr/bin/env python3
"""Runs one end-to-end case of LUNIVAR.EXE on one engine and compares what it left behind.

A case (see cases/) is a list of DOS commands with what each must print and return, plus checks
that relate the outputs of several commands. The runner copies LUNIVAR.EXE and the probe programs
into a fresh folder, has the chosen engine (engine.py: DOSBox 0.74 and DOSBox-X in dosbox.py,
FreeDOS under QEMU in freedos.py) run the case's steps there, and compares the output file and the
exit-code file of every command with the case. Nothing imports this file: it is the top.

Exit status: 0 pass, 1 fail, 77 the engine is not installed or could not be started (ctest counts
it as skipped). A crash of the emulator itself is reported as such and the case run once more.
The folder and the engine's log are kept only on failure (or with --keep); the path is printed.
"""

import argparse
import os
import shutil
import sys
import tempfile
import zipfile

import casekit
from casekit import ENGINES, CaseError, Missing, Results, shown, split_lines, with_link_checks
from dosbox import DosBox, DosBoxX
from engine import read
from freedos import FREEDOS_ENGINES

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))

ENGINE = {e.name: e for e in [DosBox(), DosBoxX()] + FREEDOS_ENGINES}


def package_of(exe):
    return os.path.join(os.path.dirname(exe), "LUNIVAR.ZIP")


def prepare(engine, case, exe, probes):
    folder = tempfile.mkdtemp(prefix=f"lunivar-e2e-{engine.name}-{case.name}-")
    shutil.copy(exe, os.path.join(folder, "LUNIVAR.EXE"))
    if case.packaged:
        with zipfile.ZipFile(package_of(exe)) as z, open(os.path.join(folder, "LUNIVAR.EXE"), "wb") as f:
            f.write(z.read("BIN/LUNIVAR.EXE"))
        # The package itself, under its own name, for an engine whose DOS installs it.
        os.makedirs(os.path.join(folder, "package"))
        shutil.copy(package_of(exe), os.path.join(folder, "package", "LUNIVAR.ZIP"))
    for f in sorted(os.listdir(probes)):
        if f.upper().endswith(".COM"):
            shutil.copy(os.path.join(probes, f), os.path.join(folder, f.upper()))
    engine.setup(folder, case, engine.settings(case))
    return folder


def compare(case, folder, run, timeout, quiet):
    """The problems of a run that ended: every step's exit code and output, then the checks."""
    results = Results(case)
    problems = []
    for i, step in enumerate(case.steps, 1):
        name = step.name or f"step{i}"
        label = f"step {i} ({step.cmd}{', ' + step.name if step.name else ''})"
        out = read(folder, f"O{i}.TXT")
        code = read(folder, f"E{i}.TXT")
        if code is None:
            why = (f"timed out after {run.limit or timeout} s" if run.timed_out
                   else run.ended_early or "the emulator ended")
            problems.append(f"{label} did not finish: {why}")
            if out:
                problems += ["  output so far:"] + ["    " + shown(l) for l in split_lines(out, keep=True)]
            if run.screen is not None:
                problems += ["  the screen then:"] + ["    " + l for l in run.screen]
            break
        code = int(code.strip())
        results.outputs[name], results.codes[name] = out or b"", code
        screen = read(folder, f"S{i}.TXT")
        if screen is not None:
            results.screens[name] = screen.decode("ascii").split("\r\n")
        if not quiet:
            print(f"--- {label}: exit code {code}")
            for l in split_lines(out or b"", keep=True):
                print("    " + shown(l))
        if step.rc is not None and code != step.rc:
            problems.append(f"{label}: exit code {code}, expected {step.rc}")
        if step.out is not None:
            try:
                p = step.out.check(out or b"", results.env)
            except Missing as e:
                p = [f"not checked, no earlier step captured {e}"]
            if p:
                problems.append(f"{label}:")
                problems += ["  " + l for l in p]
    else:
        for check in case.checks:
            problems += check(results)
    return problems


def run_case(case, engine, exe, probes, keep=False, quiet=False):
    missing = engine.missing()
    if missing:
        print(f"SKIP: {missing}")
        return SKIP
    if not os.path.isfile(exe):
        print(f"FAIL: {exe} does not exist; build it with make exe")
        return 1
    if case.packaged and not os.path.isfile(package_of(exe)):
        print(f"FAIL: {package_of(exe)} does not exist; build it with make dist")
        return 1
    case = with_link_checks(case.for_engine(engine.name), engine.name)
    # A crash of the emulator says nothing about LUNIVAR.EXE: it is reported, and the case gets
    # one more run in a fresh folder.
    for attempt in (1, 2):
        folder = prepare(engine, case, exe, probes)
        run = engine.run(folder, case.timeout)
        engine.read_back(folder)
        if run.crash is None:
            break
        print(f"CRASH of {engine.title} (run {attempt}), not a result of the case:")
        print("  " + run.crash.replace("\n", "\n  "))
        print(f"kept {folder}")
        if attempt == 2:
            print(f"FAIL {case.name}: {engine.title} crashed twice")
            return 1
    if not run.started:
        print(f"SKIP: {engine.title} did not start (or ran no batch); its log is in {folder}/{engine.log}")
        return SKIP

    problems = compare(case, folder, run, case.timeout, quiet)
    print(f"{case.name}: {engine.title} ran {run.seconds:.1f} s")
    # What the case leaves out on this DOS, by name, so that nothing that could not fail here
    # passes for checked.
    reasons = {}
    for n in case.not_here:
        reasons.setdefault(n.why, []).append(n.what)
    for why, what in reasons.items():
        print(f"not on {engine.title}: {', '.join(what)}: {why}")
    if problems:
        print(f"FAIL {case.name} on {engine.title}")
        for p in problems:
            print(p)
        print(f"kept {folder} (the batch, O<n>.TXT outputs, E<n>.TXT exit codes, {engine.log})")
        return 1
    if keep:
        print(f"kept {folder}")
    else:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"PASS {case.name} on {engine.title}")
    return 0



def main():
    sys.stdout.reconfigure(line_buffering=True)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("case", nargs="?", help="name of the case (see --list)")
    ap.add_argument("--engine", choices=list(ENGINE), default="dosbox",
                    help="dosbox: DOSBox 0.74 (default); dosboxx: DOSBox-X from e2e/node_modules; "
                         "freedos: FreeDOS in QEMU with HIMEMX + JEMM386 NOEMS, DOS=HIGH,UMB; "
                         "freedos_none, _himemx, _ems, _raw, _jemmex: with other memory managers")
    ap.add_argument("--exe", default=os.path.join(HERE, "..", "build", "LUNIVAR.EXE"))
    ap.add_argument("--probes", default=os.path.join(HERE, "..", "build", "host", "e2e", "probes"),
                    help="folder with the assembled probe programs (*.COM); default: where make host puts them")
    ap.add_argument("--keep", action="store_true", help="keep the folder even when the case passes")
    ap.add_argument("--quiet", action="store_true", help="do not print the outputs of the steps")
    ap.add_argument("--list", action="store_true", help="list the cases")
    ap.add_argument("--list-runs", action="store_true",
                    help="the test suite's runs, ENGINE:CASE a line (CMake makes a ctest entry of each)")
    ap.add_argument("--why-not", action="store_true",
                    help="print why the engine cannot run here (its cases are skipped), or nothing")
    a = ap.parse_args()
    if a.why_not:
        print(ENGINE[a.engine].missing() or "")
        return 0
    # The cases take the image's offsets from the symbols of the build under test; a list needs
    # none, so CMake can read it before LUNIVAR.EXE is built.
    casekit.SYMBOLS = None if a.list_runs else os.path.join(os.path.dirname(os.path.abspath(a.exe)), "lunivar.sym")
    import cases
    table = {c.name: c for c in cases.CASES}
    if len(table) != len(cases.CASES):
        raise CaseError("two cases share a name")
    if a.list:
        for c in cases.CASES:
            runs = "" if c.runs() == ENGINES else f" [{', '.join(c.runs())}]"
            print(f"{c.name:34} {c.about}{runs}")
        return 0
    if a.list_runs:
        for c in cases.CASES:
            for engine in c.runs():
                print(f"{engine}:{c.name}")
        return 0
    if a.case not in table:
        ap.error(f"unknown case {a.case!r}; --list shows them")
    if not os.path.isdir(a.probes):
        ap.error(f"no probes in {a.probes}: build them (make host) or give --probes")
    return run_case(table[a.case], ENGINE[a.engine], os.path.abspath(a.exe), os.path.abspath(a.probes),
                    a.keep, a.quiet)


if __name__ == "__main__":
    sys.exit(main())
