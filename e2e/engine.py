"""What every e2e engine does, whatever emulator it drives: the interface the runner uses, and the
parts of a run that the engines share.

An engine is one emulated DOS. For one case it

- says whether it can run at all (`missing`: the emulator or its kit is not installed),
- writes the batch of the case's steps and its own configuration into the case's folder
  (`setup`), with the keys and mouse movements of each step in its own form (`key_plan`),
- starts the emulator on that folder, types each step's keys once the step (and its text) has
  come, and stops the run at the time limit (`run`, which says how the run ended in a `Run`),
- brings back, whatever became of the run, the files of every step that finished: `O<n>.TXT`
  (what step n printed) and `E<n>.TXT` (its exit code) (`read_back`).

The runner (runner.py) copies the program and the probes into the folder, calls these and compares
the files with the case; the engines know nothing of the runner or of the cases' checks.
"""

import os
import signal
import subprocess
import time

from casekit import CaseError

# The console marks of a batch: "e2e-step N" before step N, END_MARK after the last one, so that
# an engine that watches the console knows how far the batch has got.
STEP_MARK, END_MARK = "e2e-step", "e2e-batch-end"


class Run:
    """What became of one emulator run, apart from the files the batch wrote."""

    def __init__(self, seconds, started=True, timed_out=False, crash=None, ended_early=None, screen=None,
                 limit=None):
        self.seconds, self.started, self.timed_out = seconds, started, timed_out
        self.crash, self.ended_early = crash, ended_early
        # The text screen at the time limit, as lines, where the engine can read it; the limit
        # itself where the engine adds time of its own (a boot) to the case's.
        self.screen, self.limit = screen, limit


class Engine:
    """The interface; name is the engine's part of the ctest entry (e2e.NAME.CASE), title how
    messages name it, log the file in the folder where its emulator's output goes, defaults the
    settings a case may change (Case(conf=...)) with their values."""

    name = title = log = None
    defaults = {}

    def missing(self):
        """Why the engine cannot run here (ctest then counts the case as skipped), or None."""
        raise NotImplementedError

    def setup(self, folder, case, settings):
        """Writes the batch of the case's steps, the emulator's configuration for these settings
        and the key plan into the folder. A step the engine cannot give (a key it cannot type, a
        command its batch cannot hold) is a CaseError."""
        raise NotImplementedError

    def key_plan(self, case):
        """The keys and mouse movements of the case's steps as this engine types them: by step
        number, the text they wait for (or None) and the times and the engine's own commands."""
        raise NotImplementedError

    def run(self, folder, timeout):
        """Runs the batch, typing the planned keys, for at most timeout seconds of the case (an
        engine adds its own boot time and says so in Run.limit); returns the Run."""
        raise NotImplementedError

    def read_back(self, folder):
        """Leaves O<n>.TXT and E<n>.TXT in the folder for every step that finished. An engine
        whose batch writes them into the folder itself has nothing to do."""

    def settings(self, case):
        """The engine's defaults with the case's settings over them."""
        s = dict(self.defaults)
        unknown = set(case.conf) - set(s)
        if unknown:
            raise CaseError(f"unknown {self.title} settings " + ", ".join(sorted(unknown)))
        s.update(case.conf)
        return s


def plain_command(i, cmd, forbidden="<>|\r\n"):
    """A step's command as a batch line: one plain command, no redirection of its own."""
    if not cmd.strip() or any(c in cmd for c in forbidden):
        raise CaseError(f"step {i}: command {cmd!r} must be one plain command")
    return cmd


def run_process(cmd, folder, log_name, timeout, env=None):
    """Runs cmd in its own process group, killed whole when it outlives timeout.
    Returns (exit status or None when killed, seconds)."""
    t0 = time.monotonic()
    with open(os.path.join(folder, log_name), "ab") as log:
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                             cwd=folder, env=env, start_new_session=True)
        try:
            status = p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            status = None
    return status, time.monotonic() - t0


def read(folder, name):
    """A file of the folder, or None."""
    try:
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
