"""Installation: the probes themselves on a plain DOS, what a run without a copy prints (the
introduction and help, the argument errors, DOS too old), an installation low and in upper memory
that switches the display off and wakes on a keyboard interrupt, a second installation that changes
the copy, and the FreeDOS package's executable."""

from casekit import (Case, EVERY_MEMORY, Exact, Expected, LINK_AT_START, Lines, Step, UPPER_MEMORY,
                     allocation_outside_copy, display_suspended, same_memory_chain, same_output,
                     same_xms_block, vectors_into_copy, xms_outside_copy)
from cases.common import (ANNOUNCEMENT, BANNER, HELP_PAGES, HEX4, HOOKED, INSTALLED_HIGH, INSTALLED_LOW,
                          KEYBOARD_EVENT, LOW4, TYPE_A_KEY, at_first_upper_block, except_raw, found,
                          help_after, resident_block, wait, xms_block, xms_only)


def screen_shows(name, line):
    """The text screen read during step `name`'s wait has this line (blanks cut)."""
    def check(results):
        rows = results.screens.get(name)
        if rows is None:
            return [f"step {name}: no screen was read"]
        if line in rows:
            return []
        return [f"step {name}: no line {line!r} on the screen, which showed:"] + ["  " + r for r in rows]
    return check


PROMPT = "press any key to continue"


def install_case(name, args, high, memory):
    """Install, let the copy switch the display off, wake it with a keyboard interrupt."""
    steps = [
        Step("CRTC", name="crtc0"),
        Step(f"LUNIVAR {args}", out=INSTALLED_HIGH if high else INSTALLED_LOW),
        Step("VECT", out=HOOKED, name="vect1"),
        Step("MCB U" if high else "MCB", name="mcb1"),
    ]
    if high:
        steps.append(Step("ALLOC 16 H", name="alloc"))
        steps.append(xms_block("xms1"))
        checks = [vectors_into_copy("vect1", "block"),
                  except_raw(resident_block("mcb1", "block", "Lunivar")),
                  except_raw(allocation_outside_copy("alloc", "block")),
                  xms_only(xms_outside_copy("xms1", "block"))]
    else:
        checks = [resident_block("mcb1", "image", below=5)]
    steps += [wait(), Step("CRTC", name="crtc1"), KEYBOARD_EVENT, Step("CRTC", name="crtc2")]
    checks += [display_suspended("crtc0", "crtc1"),
               same_output("crtc0", "crtc2", "CRTC registers after the keyboard event")]
    return Case(name, steps, checks, memory=memory,
                about=f"{args}: installs, switches the display off, a keyboard interrupt wakes it")


def second_install_case(name, umb, memory):
    """t15, then t1s: the second run changes the copy in memory. One copy, which switches off
    after a second and wakes on a key; one UNLOAD leaves chain and vectors as before t15."""
    mcb = "MCB U" if umb else "MCB"
    return Case(name, [
        Step("VECT", name="vect0"),
        Step(mcb, name="mcb0"),
        xms_block("xms0"),
        Step("CRTC", name="crtc0"),
        Step(f"LUNIVAR t15{umb}"),
        Step("VECT", name="vect1"),
        Step(mcb, name="mcb1"),
        xms_block("xms1"),
        Step(f"LUNIVAR t1s{umb}", out=Lines(BANNER, ANNOUNCEMENT,
                                           f"Program found in memory segment (?P<seg>{HEX4})",
                                           "settings of the memory resident copy changed")),
        Step("VECT", name="vect2"),
        Step(mcb, name="mcb2"),
        xms_block("xms2"),
        wait(),
        Step("CRTC", name="crtc_dark"),
        KEYBOARD_EVENT,
        Step("CRTC", name="crtc_woken"),
        Step("LUNIVAR unload", out=found("Program unloaded from memory")),
        Step("LUNIVAR unload", out=Lines(BANNER, "Unload not possible because Programm is not installed"), rc=2),
        Step("VECT", name="vect3"),
        Step(mcb, name="mcb3"),
        xms_block("xms3"),
    ], [
        vectors_into_copy("vect2", "seg"),
        same_output("vect1", "vect2", "vectors after the second installation"),
        same_memory_chain("mcb1", "mcb2"),
        xms_only(same_xms_block("xms1", "xms2", "the XMS upper block after the second installation")),
        display_suspended("crtc0", "crtc_dark"),
        same_output("crtc0", "crtc_woken", "CRTC registers after the keyboard event"),
        same_output("vect0", "vect3", "vectors 09h and 1Ch after the unload"),
        same_memory_chain("mcb0", "mcb3"),
        xms_only(same_xms_block("xms0", "xms3", "the XMS upper block after the unload")),
    ], memory=memory, about=f"t15{umb}, then t1s{umb}: one copy with the new time, removed by one unload")


CASES = [
    Case("probes", [
        Step("VECT", out=Lines(rf"09=(?P<v09>{HEX4}:{HEX4}) 1C=(?P<v1C>{HEX4}:{HEX4})"), name="vect0"),
        Step("MCB U", name="mcb0"),
        Step("TYPEKEY 9", out=Lines("typing key 3920 in 9 ticks")),
        Step("VECT", out=Lines(rf"09=%v09% 1C=(?!%v1C%){HEX4}:{HEX4}")),
        Step("WAITT 18", out=Lines("waited 18 ticks")),
        Step("VECT", name="vect2"),
        Step("MCB U", name="mcb2"),
        # The typed key is still in the BIOS buffer: head and tail differ.
        Step("PEEK 0040:001A 4", out=Lines("0040:001A (?P<head>.. ..) (?!%head%).. ..")),
        Step("KEYS", out=Lines("keys 3920")),
        Step("KEYS", out=Lines("keys none")),
        KEYBOARD_EVENT,
        Step("CRTC", out=Lines("07=1F 10=9C 11=8E 17=A3")),
        Step("PEEK 0040:0049 1", out=Lines("0040:0049 03")),
        Step("ALLOC 16", out=Lines(rf"allocated 16 at {LOW4}")),
        Step("ALLOC 16 H", out=at_first_upper_block(lambda seg: Lines(f"allocated 16 at {seg}"))),
        # ALLOC sets the link and the strategy back, as the runner checks LUNIVAR does after
        # every run (casekit.with_link_checks).
        Step("LINK", out=Lines(LINK_AT_START)),
    ], [
        same_output("vect0", "vect2", "vectors after TYPEKEY unhooked itself"),
        same_memory_chain("mcb0", "mcb2"),
    ], about="the probes on a plain DOS: mode 3 CRTC, TYPEKEY unhooks and frees itself"),

    Case("no_arguments", [
        TYPE_A_KEY,
        Step("LUNIVAR", out=Exact(BANNER.data + Expected("introduction.txt").data + HELP_PAGES.data)),
    ], about="banner, introduction, help page 1, key wait, help page 2, exit code 0"),

    # The DOS habits: /? and -h show what a run without arguments shows; a switch character in
    # front of a keyword or a time means the word.
    Case("switch_characters", [
        TYPE_A_KEY,
        Step("LUNIVAR /?", out=Exact(BANNER.data + Expected("introduction.txt").data + HELP_PAGES.data)),
        TYPE_A_KEY,
        Step("LUNIVAR -h", out=Exact(BANNER.data + Expected("introduction.txt").data + HELP_PAGES.data)),
        Step("LUNIVAR -unload", out=Lines(BANNER, "Unload not possible because Programm is not installed"), rc=2),
        Step("LUNIVAR /T1S /NOBEEP", out=INSTALLED_LOW),
        Step("VECT", out=HOOKED),
        Step("LUNIVAR -Unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                          "Program unloaded from memory")),
    ], about="/? and -h: the help as without arguments; /T1S /NOBEEP installs, -unload unloads"),

    # VER SET is the DOSBoxes' own; the FreeDOS kernel reports 7.10 and has no setting for it.
    Case("old_dos", [
        Step("VER SET 2 11"),
        Step("LUNIVAR", out=Exact(b""), rc=255),
    ], engines=("dosbox", "dosboxx"),
        about="DOS 2.11: the refusal goes to the screen only; the redirected output stays empty, exit 255"),

    Case("time_alone", [
        TYPE_A_KEY,
        Step("LUNIVAR t", out=help_after(b"", b"illegal time specified: \x07"), rc=4),
    ], about="t: the time error, then the help pages, no introduction, exit 4"),

    Case("unknown_option", [
        TYPE_A_KEY,
        Step("LUNIVAR umb2", out=help_after(b"", b"unknown option: UMB2\x07"), rc=4),
    ], about="umb2: keywords match whole; the help follows, exit 4"),

    # FreeDOS runs the batch behind CTTY COM1, so its standard input is the serial terminal: a
    # character typed there ends the help's wait, and a key of the PC still does.
    Case("help_wait_serial_console", [
        Step("LUNIVAR umb", out=help_after(), serial=[(0.5, "x")], keys_after=PROMPT),
        Step("LUNIVAR umb", out=help_after(), keys=[(0.5, "a")], keys_after=PROMPT),
    ], engines=("freedos",),
        about="CTTY COM1: a character on the serial line ends the help's wait; a key of the PC does too"),

    # A typo for t15 umb with the output sent away, as in AUTOEXEC.BAT: the prompt is on the
    # screen during the wait (read there), a key goes on, exit code 4, and the batch goes on.
    # Nothing reaches the transcript to count from: the screen is read well after the start
    # (FreeDOS takes up to 3 s to load and start a program from its floppy).
    Case("help_prompt_beside_nul", [
        Step("LUNIVAR t15umb", to="NUL", out=Exact(b""), rc=4, keys=[(7, "a")], screen_at=6, name="nul"),
        Step("VECT", name="vect"),
    ], [
        screen_shows("nul", PROMPT),
    ], engines=("freedos",),
        about="LUNIVAR t15umb > NUL: the prompt on the screen while it waits, a key goes on, exit 4"),

    Case("time_too_large", [
        Step("VECT", name="vect0"),
        Step("LUNIVAR t1e10", out=Lines(BANNER, rf"Runtime error 207 at {HEX4}:{HEX4}"), rc=207),
        Step("VECT", name="vect1"),
    ], [
        same_output("vect0", "vect1", "vectors after the run-time error"),
    ], about="t1e10: run-time error 207, nothing installed"),

    install_case("install_low", "t1s", high=False, memory=EVERY_MEMORY),
    install_case("install_umb", "t1s umb", high=True, memory=UPPER_MEMORY),

    second_install_case("second_install_low", "", memory=EVERY_MEMORY),
    second_install_case("second_install_umb", " umb", memory=UPPER_MEMORY),

    Case("packaged_no_arguments", [
        TYPE_A_KEY,
        Step("LUNIVAR", out=Exact(BANNER.data + Expected("introduction.txt").data + HELP_PAGES.data)),
    ], packaged=True,
        about="BIN/LUNIVAR.EXE of the FreeDOS package, no arguments: banner, introduction, help, exit code 0"),
]
