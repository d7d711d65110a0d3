"""The FreeDOS package on a FreeDOS laid out as its installer leaves it (a hard disk C: with
C:\\FDOS\\BIN): FreeDOS's package installer puts the package in place, the installed program runs
from there, and the installer's remove takes every file of it away again; and the boot menu lines
that the guide shows for FDCONFIG.SYS give the copy its upper memory. The installer's commands,
the menu lines and the FDAUTO.BAT line are read from the guide, so the guide shows what works."""

import os
import re

from casekit import Case, CaseError, Lines, Step, checked
from cases.common import BANNER, FIRST_UPPER_BLOCK, resident_block

GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "LUNIVAR.TXT")


def guide_lines(pattern):
    """The guide's lines indented by four blanks that match the pattern whole, blanks cut: the
    lines it tells the user to type into a file, taken as it prints them."""
    with open(GUIDE, "rb") as f:
        lines = [l[4:] for l in f.read().decode("cp437").split("\r\n") if l.startswith("    ")]
    chosen = [l for l in lines if re.fullmatch(pattern, l)]
    if not chosen:
        raise CaseError(f"the guide shows no line like {pattern}")
    return chosen


# Every file of the package as FDINST names it, in the order it extracts them, and the package's
# list of installed files (C:\FDOS\PACKAGES\LUNIVAR.LST), which names them the same way.
PACKAGE_FILES = [("source\\lunivar", "sources.zip"), ("doc\\lunivar", "license.txt"),
                 ("doc\\lunivar", "lunivar.txt"), ("bin", "lunivar.exe"), ("appinfo", "lunivar.lsm")]
# What C:\FDOS holds besides the package: the shell, the memory managers and the installer of
# the disk, the installer's configuration, and the folder of its package lists.
FDOS_BEFORE = {"C:\\FDOS\\BIN", "C:\\FDOS\\BIN\\COMMAND.COM", "C:\\FDOS\\BIN\\HIMEMX.EXE",
               "C:\\FDOS\\BIN\\JEMM386.EXE", "C:\\FDOS\\BIN\\JEMMEX.EXE", "C:\\FDOS\\BIN\\FDINST16.EXE",
               "C:\\FDOS\\FDNPKG16.CFG"}

# The guide's commands of FreeDOS's installer, as the kit's build of it (FDINST16) takes them.
FDINST_INSTALL, FDINST_REMOVE = (guide_lines(rf"FDINST {verb} .*")[0].replace("FDINST ", "FDINST16 ", 1)
                                 for verb in ("install", "remove"))
# The line the guide gives FDAUTO.BAT, and the lines of the first entry of FreeDOS's boot menu.
FDAUTO_LINE = guide_lines(r"C:\\FDOS\\BIN\\LUNIVAR\.EXE .*")[0]
MENU_LINES = guide_lines(r"[0-9]+\?.*")
# The menu the kernel shows around them: the first entry, at once.
BOOT_MENU = ["MENUDEFAULT=1,0", "MENU 1 - Load FreeDOS with JEMMEX, no EMS (most UMBs), max RAM free",
             "MENU 2 - Load FreeDOS without drivers"] + MENU_LINES


def fdos_tree(expected):
    """DIR /S /B C:\\FDOS lists these paths and no other, in whatever order."""
    @checked
    def fdos_tree(r):
        listed = {l.decode("ascii").strip().upper() for l in r.out("tree").split(b"\r\n") if l.strip()}
        want = {p.upper() for p in expected}
        problems = []
        if listed - want:
            problems.append("left in C:\\FDOS: " + ", ".join(sorted(listed - want)))
        if want - listed:
            problems.append("missing from C:\\FDOS: " + ", ".join(sorted(want - listed)))
        return problems
    return fdos_tree


def install_line(block):
    """The guide's FDAUTO.BAT line as it installs: 15 minutes, in the upper block (a pattern)."""
    return Lines(BANNER, "", "Power Saving will be activated after 15 minutes with no keypress",
                 rf"Installing Lunivar in Upper Memory Block \(DOS Segment (?P<block>{block}), 512 Bytes\)")


UNLOADED = Lines(BANNER, "Program found in memory segment %block%", "Program unloaded from memory")


CASES = [
    Case("fdinst_package", [
        Step(FDINST_INSTALL,
             out=Lines(*[re.escape(f" {d}\\{f} -> C:\\FDOS\\{d}\\") for d, f in PACKAGE_FILES],
                       r"Package lunivar installed: 5 files extracted, 0 errors\.")),
        Step("TYPE C:\\FDOS\\PACKAGES\\LUNIVAR.LST",
             out=Lines(*[re.escape(f"C:\\FDOS\\{d}\\{f}") for d, f in PACKAGE_FILES])),
        Step("C:\\FDOS\\BIN\\LUNIVAR status", out=Lines(BANNER, "Lunivar is not installed"), rc=2),
        Step(FDAUTO_LINE, out=install_line(FIRST_UPPER_BLOCK["freedos"])),
        Step("MCB U", name="mcb"),
        Step("C:\\FDOS\\BIN\\LUNIVAR status",
             out=Lines(BANNER, "Program found in memory segment %block%", "Lives in a DOS upper memory block",
                       "Power Saving will be activated after 15 minutes with no keypress", "no hotkey",
                       "Warning tones: on", "Copy is active", "Display is on")),
        Step("C:\\FDOS\\BIN\\LUNIVAR unload", out=UNLOADED),
        Step(FDINST_REMOVE,
             out=Lines(*[re.escape(f"removing C:\\FDOS\\{d}\\{f}") for d, f in PACKAGE_FILES],
                       r"Package lunivar has been removed\.")),
        Step("DIR /S /B C:\\FDOS", name="tree"),
    ], [resident_block("mcb", "block", "Lunivar"), fdos_tree(FDOS_BEFORE | {"C:\\FDOS\\PACKAGES"})],
        conf={"disk": "true"}, engines=("freedos",), packaged=True, timeout=40,
        about="FDINST installs LUNIVAR.ZIP into C:\\FDOS, the installed LUNIVAR runs from C:\\FDOS\\BIN, "
              "FDINST remove takes every file away"),

    # JEMMEX gives its first free upper block at another place than the common JEMM386: the block
    # at CD20 shows that the menu's first entry, and only its lines, loaded the memory managers.
    Case("fdconfig_boot_menu", [
        Step("COPY LUNIVAR.EXE C:\\FDOS\\BIN", out=None),
        Step(FDAUTO_LINE, out=install_line(FIRST_UPPER_BLOCK["freedos_jemmex"])),
        Step("MCB U", name="mcb"),
        Step("C:\\FDOS\\BIN\\LUNIVAR unload", out=UNLOADED),
    ], [resident_block("mcb", "block", "Lunivar")],
        conf={"disk": "true", "fdconfig": "\n".join(BOOT_MENU)}, engines=("freedos",), timeout=30,
        about="the guide's FDCONFIG.SYS menu lines and FDAUTO.BAT line: JEMMEX from the first entry, the copy high"),
]
