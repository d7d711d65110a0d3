"""The end-to-end cases: what LUNIVAR.EXE must do on DOSBox 0.74, DOSBox-X and FreeDOS, real DOSes
that nobody here wrote, one table a subject.

Each case runs in its own emulator, from a fresh boot, once on each engine unless it names one.
The probes (probes/*.asm) read what the program left in the machine: CRTC registers, interrupt
vectors, memory control blocks, the upper-memory link. Segments that DOS chooses are matched with
patterns and carried from step to step; where the DOSes place a block differently and the case
depends on where, Engines states each and says why. A new case is a row in the table of its
subject; a new subject is a module here with a CASES list, named in SUBJECTS.
"""

from cases import activity, control, immediate, install, memory_managers, package

SUBJECTS = (install, control, activity, immediate, memory_managers, package)
CASES = [case for subject in SUBJECTS for case in subject.CASES]
