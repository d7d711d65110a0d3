#!/usr/bin/env python3
"""Runs one end-to-end case of LUNIVAR.EXE in a headless DOSBox and compares what it left behind.

A case (see cases.py) is a list of DOS commands with what each must print and return, plus
checks that relate the outputs of several commands. The runner writes them into RUN.BAT in a
fresh folder next to LUNIVAR.EXE and the probe programs, starts DOSBox on that folder with a
generated configuration, and reads back one output file and one exit-code file per command.

Exit status: 0 pass, 1 fail, 77 DOSBox itself could not be started (ctest counts it as skipped).
The folder and DOSBox's log are kept only on failure (or with --keep); the path is printed.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from casekit import CaseError, Missing, Results, shown, split_lines

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))


CONF_DEFAULTS = {
    "machine": "svga_s3",
    "memsize": "16",
    "cycles": "max",
    "xms": "true",
    "ems": "false",
    "umb": "true",
}


def dosbox_conf(case, folder):
    s = dict(CONF_DEFAULTS)
    unknown = set(case.conf) - set(s)
    if unknown:
        raise CaseError("unknown dosbox settings " + ", ".join(sorted(unknown)))
    s.update(case.conf)
    # Ticks must follow real time: a fixed high cycle count would make them crawl, and the
    # cases count on about 18 ticks a second.
    return f"""[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false
priority=normal,normal
usescancodes=false

[dosbox]
machine={s["machine"]}
memsize={s["memsize"]}
captures={folder}

[render]
frameskip=0
aspect=false
scaler=none

[cpu]
core=auto
cputype=auto
cycles={s["cycles"]}

[mixer]
nosound=true

[midi]
mpu401=none
mididevice=none

[sblaster]
sbtype=none
oplmode=none

[gus]
gus=false

[speaker]
pcspeaker=false
tandy=off
disney=false

[joystick]
joysticktype=none

[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled

[dos]
xms={s["xms"]}
ems={s["ems"]}
umb={s["umb"]}
keyboardlayout=none

[ipx]
ipx=false

[autoexec]
"""


def batch_file(case):
    # DOSBox's shell applies a redirection before it evaluates IF, so the exit code is collected
    # in a variable, highest level last, and written once. RC keeps three digits so that the
    # environment that every later program inherits has the same size all through the batch.
    lines = ["@ECHO OFF", "SET RC=000", "ECHO started> STARTED.TXT"]
    for i, step in enumerate(case.steps, 1):
        if not step.cmd.strip() or any(c in step.cmd for c in "<>|\r\n"):
            raise CaseError(f"step {i}: command {step.cmd!r} must be one plain command")
        # A program that stays resident keeps its redirected output open: one file per step.
        lines.append(f"{step.cmd} > O{i}.TXT")
        lines += [f"IF ERRORLEVEL {k} SET RC={k:03d}" for k in range(256)]
        lines.append(f"ECHO %RC%> E{i}.TXT")
    lines.append("EXIT")
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def run_dosbox(folder, timeout):
    """Returns (started, timed_out, seconds)."""
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=folder)
    cmd = ["dosbox", "-conf", os.path.join(folder, "dosbox.conf"),
           "-c", f"mount c {folder}", "-c", "c:", "-c", "RUN.BAT"]
    t0 = time.monotonic()
    with open(os.path.join(folder, "dosbox.log"), "wb") as log:
        try:
            p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                 cwd=folder, env=env, start_new_session=True)
        except OSError as e:
            log.write(f"cannot start dosbox: {e}\n".encode())
            return False, False, 0.0
        timed_out = False
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    started = os.path.exists(os.path.join(folder, "STARTED.TXT"))
    return started, timed_out, time.monotonic() - t0


def run_case(case, exe, probes, keep=False, quiet=False):
    if shutil.which("dosbox") is None:
        print("SKIP: dosbox is not installed (scripts/setup.sh installs it)")
        return SKIP
    if not os.path.isfile(exe):
        print(f"FAIL: {exe} does not exist; build it with make exe")
        return 1
    folder = tempfile.mkdtemp(prefix=f"lunivar-e2e-{case.name}-")
    shutil.copy(exe, os.path.join(folder, "LUNIVAR.EXE"))
    for f in sorted(os.listdir(probes)):
        if f.upper().endswith(".COM"):
            shutil.copy(os.path.join(probes, f), os.path.join(folder, f.upper()))
    with open(os.path.join(folder, "dosbox.conf"), "w") as f:
        f.write(dosbox_conf(case, folder))
    with open(os.path.join(folder, "RUN.BAT"), "wb") as f:
        f.write(batch_file(case))

    started, timed_out, seconds = run_dosbox(folder, case.timeout)
    if not started:
        print(f"SKIP: DOSBox did not start (or ran no batch); its log is in {folder}/dosbox.log")
        return SKIP

    results = Results(case)
    problems = []
    for i, step in enumerate(case.steps, 1):
        name = step.name or f"step{i}"
        label = f"step {i} ({step.cmd})"
        out = read(folder, f"O{i}.TXT")
        code = read(folder, f"E{i}.TXT")
        if code is None:
            why = f"timed out after {case.timeout} s" if timed_out else "DOSBox ended"
            problems.append(f"{label} did not finish: {why}")
            if out:
                problems += ["  output so far:"] + ["    " + shown(l) for l in split_lines(out, keep=True)]
            break
        code = int(code.strip())
        results.outputs[name], results.codes[name] = out or b"", code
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

    print(f"{case.name}: DOSBox ran {seconds:.1f} s")
    if problems:
        print(f"FAIL {case.name}")
        for p in problems:
            print(p)
        print(f"kept {folder} (RUN.BAT, O<n>.TXT outputs, E<n>.TXT exit codes, dosbox.log)")
        return 1
    if keep:
        print(f"kept {folder}")
    else:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"PASS {case.name}")
    return 0


def read(folder, name):
    try:
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def main():
    sys.stdout.reconfigure(line_buffering=True)
    import cases
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("case", nargs="?", help="name of the case (see --list)")
    ap.add_argument("--exe", default=os.path.join(HERE, "..", "build", "LUNIVAR.EXE"))
    ap.add_argument("--probes", default=os.path.join(HERE, "..", "build", "host", "e2e", "probes"),
                    help="folder with the assembled probe programs (*.COM); default: where make host puts them")
    ap.add_argument("--keep", action="store_true", help="keep the folder even when the case passes")
    ap.add_argument("--quiet", action="store_true", help="do not print the outputs of the steps")
    ap.add_argument("--list", action="store_true", help="list the cases")
    a = ap.parse_args()
    table = {c.name: c for c in cases.CASES}
    if len(table) != len(cases.CASES):
        raise CaseError("two cases share a name")
    if a.list:
        for c in cases.CASES:
            print(f"{c.name:34} {c.about}")
        return 0
    if a.case not in table:
        ap.error(f"unknown case {a.case!r}; --list shows them")
    if not os.path.isdir(a.probes):
        ap.error(f"no probes in {a.probes}: build them (make host) or give --probes")
    return run_case(table[a.case], os.path.abspath(a.exe), os.path.abspath(a.probes), a.keep, a.quiet)


if __name__ == "__main__":
    sys.exit(main())
