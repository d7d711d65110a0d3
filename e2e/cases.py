"""The end-to-end cases: what LUNIVAR.EXE must do in DOSBox 0.74 and in DOSBox-X, two real DOSes
that nobody here wrote.

Each case runs in its own emulator, from a fresh boot, once on each engine unless it names one.
The probes (probes/*.asm) read what the program left in the machine: CRTC registers, interrupt
vectors, memory control blocks, the upper-memory link. Segments that DOS chooses are matched with
patterns and carried from step to step; where the two DOSes place a block differently and the
case depends on where, Engines states both and says why.
"""

from casekit import (DOS_UPPER_MEMORY, ENGINES, EVERY_MEMORY, LINK_AT_START, UPPER_MEMORY, Case, Engines, Exact,
                     Expected, Lines, Step, allocation_outside_copy,
                     checked, display_suspended, image_offset, parse_mcb_chain, same_memory_chain,
                     same_output, syncs_off, vectors_into_copy, xms_outside_copy)

BANNER = Expected("banner.txt")
HELP_PAGES = Expected("help.txt")
HEX4 = "[0-9A-F]{4}"
# A segment in conventional memory, below A000h.
LOW4 = "[0-9][0-9A-F]{3}"

# The first free upper-memory block, one paragraph after its control block: DOSBox 0.74's upper
# memory begins at D000h, DOSBox-X's at CC00h (the default start of its upper memory); JEMM386
# gives FreeDOS the upper memory from CD08h, JEMMEX from CD1Fh (its XMS code has a block in front);
# without UMB in the DOS line JEMM386 hands out the same memory itself, with no block in front.
FIRST_UPPER_BLOCK = {"dosbox": "D001", "dosboxx": "CC01", "freedos": "CD09", "freedos_jemmex": "CD20",
                     "freedos_raw": "CD08"}


def at_first_upper_block(make):
    """A value that names the first free upper-memory block, on each engine its own."""
    return Engines(**{engine: make(seg) for engine, seg in FIRST_UPPER_BLOCK.items()})


# Where an upper block comes from: both DOSBoxes answer XMS function 10h with a block of the DOS
# upper chain. JEMM386 and JEMMEX with DOS=UMB give all their upper memory to DOS at boot, so XMS
# 10h finds none free and the block comes from the DOS upper chain.
UPPER_SOURCE = {"dosbox": "XMS", "dosboxx": "XMS", "freedos": "DOS", "freedos_jemmex": "DOS",
                "freedos_raw": "XMS"}
# JEMM386's own upper blocks come in 2 KB units: the 32 paragraphs take one.
UPPER_BYTES = {"freedos_raw": "2048"}


def installed_in_upper(segment):
    """The line of an installation in upper memory; segment is a pattern, or a function of the
    engine's first free upper block. The block's size is captured as bytes."""
    seg = segment if callable(segment) else (lambda first: segment)
    return Engines(**{engine: rf"Installing Lunivar in Upper Memory Block \({UPPER_SOURCE[engine]} Segment "
                              rf"{seg(first)}, (?P<bytes>{UPPER_BYTES.get(engine, '512')}) Bytes\)"
                      for engine, first in FIRST_UPPER_BLOCK.items()})


def except_raw(check):
    """A check of the DOS upper chain, which JEMM386's raw XMS blocks are not in: their own checks
    (XMSUMB) stand in for it there."""
    return Engines(dosbox=check, dosboxx=check, freedos_raw=None)


# An XMS upper block asked for and given back at once: the same answer before an installation
# and after its unload shows that the copy's block went back to the driver.
XMS_BLOCK = "XMSUMB 32"


# The engines that type keys through the keyboard controller: DOSBox-X from the host's key
# events, FreeDOS through QEMU's 8042 with SeaBIOS's INT 09h at the end of the chain.
KEY_ENGINES = ("dosboxx", "freedos")

# LUNIVAR's key waits read the BIOS buffer; in a headless run this resident probe types the key.
# A key that comes before the wait is dropped by it: FreeDOS loads the program from a floppy and
# writes its text through a serial port, which under load takes more than a second.
TYPE_A_KEY = Step(Engines(dosbox="TYPEKEY 18", dosboxx="TYPEKEY 18", freedos="TYPEKEY 54"),
                  out=Engines(dosbox=Lines("typing key 3920 in 18 ticks"), dosboxx=Lines("typing key 3920 in 18 ticks"),
                              freedos=Lines("typing key 3920 in 54 ticks")))

# A real IRQ 1 through the whole INT 09h chain, as a key would cause.
KEYBOARD_EVENT = Step("KBDIRQ", out=Lines("irq1 1 byte FA"))

ANNOUNCEMENT = Lines("",
                     "Power Saving will be activated after 1 seconds with no keypress",
                     "Warning: this time is way to short for normal use!\x07")
INSTALLED_LOW = Lines(BANNER, ANNOUNCEMENT, "Installing Lunivar resident in memory using 512 Bytes")
# With all upper memory free, the best fit is the one free block.
INSTALLED_HIGH = Lines(BANNER, ANNOUNCEMENT, installed_in_upper(lambda first: f"(?P<block>{first})"))


def hooked(image):
    """The vectors lead into a copy's image (a segment matching `image`) at the handlers' offsets
    in this build."""
    return Lines(rf"09=(?P<image>{image}):{image_offset('KeyboardHandler'):04X} "
                 rf"1C=%image%:{image_offset('TimerHandler'):04X}")


HOOKED = hooked(HEX4)


def wait():
    """A second and a half: well over the 18 ticks of t1s, so an active copy has switched the
    display off by then, and long enough to show that an inactive or unloaded one does not."""
    return Step("WAITT 27", out=Lines("waited 27 ticks"))


def help_after(*lines):
    """Banner, then the given lines, then both help pages."""
    return Exact(BANNER.data + b"".join(l + b"\r\n" for l in lines) + HELP_PAGES.data)


def found(*lines):
    return Lines(BANNER, "Program found in memory segment %seg%", *lines)


def resident_block(mcb, segment_var, name=None, below=0):
    """The chain holds the copy's block: 32 paragraphs at the segment (the captured value less
    `below`), owned by itself. The PSP of a low install owns its own block; an upper block must
    own itself too, or DOS hands it out again once the installing run has ended."""
    @checked
    def resident_block(r):
        seg = int(r.env[segment_var], 16) - below
        for s, sig, owner, size, n in parse_mcb_chain(r.out(mcb)):
            if s + 1 == seg:
                if (owner, size) == (seg, 0x20) and (name is None or n == name):
                    return []
                return [f"resident block at {seg:04X} in {mcb}: owner {owner:04X}, size {size:04X},"
                        f" name {n!r}; expected owner {seg:04X}, size 0020" + (f", name {name!r}" if name else "")]
        return [f"no memory control block in front of {seg:04X} in {mcb}"]
    return resident_block


def same_capture(a, b, what):
    @checked
    def same_capture(r):
        if r.env[a] == r.env[b]:
            return []
        return [f"{what}: {r.env[a].decode()} and {r.env[b].decode()}"]
    return same_capture


# LH LUNIVAR: the note, then BEL with no line end in front of the announcement, then a low install.
LOADED_HIGH = Lines(BANNER, "",
                    "Note: Lunivar should not be loaded high! You should let it",
                    "load itself into an upper memory block \\(UMB\\) with the 'umb' option",
                    "",
                    "\x07Power Saving will be activated after 1 seconds with no keypress",
                    "Warning: this time is way to short for normal use!\x07",
                    "Installing Lunivar resident in memory using 512 Bytes")
# The vectors lead into an image above conventional memory, 5 paragraphs into the program's block.
HOOKED_HIGH = hooked("[A-F][0-9A-F]{3}")


def warning_phase(block):
    """WarningPhase of a copy in this upper block: the image is at block + 5."""
    return f"{int(block, 16) + 5:04X}:{image_offset('WarningPhase'):04X}"


def peek_warning_phase(value):
    """The phase byte of a copy installed in the first upper block."""
    return Step(at_first_upper_block(lambda seg: f"PEEK {warning_phase(seg)} 1"),
                out=at_first_upper_block(lambda seg: Lines(f"{warning_phase(seg)} {value}")))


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
        steps.append(Step(XMS_BLOCK, name="xms1"))
        checks = [vectors_into_copy("vect1", "block"),
                  except_raw(resident_block("mcb1", "block", "Lunivar")),
                  except_raw(allocation_outside_copy("alloc", "block")),
                  xms_outside_copy("xms1", "block")]
    else:
        checks = [resident_block("mcb1", "image", below=5)]
    steps += [wait(), Step("CRTC", name="crtc1"), KEYBOARD_EVENT, Step("CRTC", name="crtc2")]
    checks += [display_suspended("crtc0", "crtc1"),
               same_output("crtc0", "crtc2", "CRTC registers after the keyboard event")]
    return Case(name, steps, checks, memory=memory,
                about=f"{args}: installs, switches the display off, a keyboard interrupt wakes it")


def control_case(name, args, high, memory):
    """Install, OFF twice, ON twice, UNLOAD twice, each control run's output in its own file."""
    mcb = "MCB U" if high else "MCB"
    steps = [
        Step("VECT", name="vect0"),
        Step(mcb, name="mcb0"),
        Step(XMS_BLOCK, name="xms0"),
        Step("CRTC", name="crtc0"),
        Step(f"LUNIVAR {args}", out=INSTALLED_HIGH if high else INSTALLED_LOW),
        Step("VECT", name="vect1"),
        Step("LUNIVAR off", out=Lines(BANNER, f"Program found in memory segment (?P<seg>{HEX4})",
                                      "memory resident copy de-activated")),
        Step("LUNIVAR off", out=found("Mode not changed, program is already inactive")),
        wait(),
        Step("CRTC", name="crtc_off"),
        Step("LUNIVAR on", out=found("memory resident copy activated")),
        Step("LUNIVAR on", out=found("Mode not changed, program is already active")),
        wait(),
        Step("CRTC", name="crtc_on"),
        # Unload with the display on: an unload never restores the registers itself.
        KEYBOARD_EVENT,
        Step("LUNIVAR unload", out=found("Program unloaded from memory")),
        Step("CRTC", name="crtc_unloaded"),
        wait(),
        Step("CRTC", name="crtc_later"),
        Step("VECT", name="vect2"),
        Step(mcb, name="mcb2"),
        Step(XMS_BLOCK, name="xms2"),
        Step("LUNIVAR unload", out=Lines(BANNER, "Unload not possible because Programm is not installed"),
             rc=2),
    ]
    checks = [
        vectors_into_copy("vect1", "seg"),
        same_output("crtc0", "crtc_off", "CRTC registers while the copy is off"),
        display_suspended("crtc0", "crtc_on"),
        same_output("crtc0", "crtc_unloaded", "CRTC registers right after the unload"),
        same_output("crtc0", "crtc_later", "CRTC registers a while after the unload"),
        same_output("vect0", "vect2", "vectors 09h and 1Ch after the unload"),
        same_memory_chain("mcb0", "mcb2"),
        same_output("xms0", "xms2", "the XMS upper block after the unload"),
    ]
    if high:
        checks.insert(0, same_capture("block", "seg", "installed in one block, found in another"))
    return Case(name, steps, checks, memory=memory, about=f"{args}, then off, off, on, on, unload, unload")


def fallback_case(name, conf, *notice, args="t1s umb"):
    """The argument umb where DOSBox has no upper memory to give: the notices, a low install,
    and an unload that leaves the chain as it was."""
    return Case(name, [
        Step("MCB", name="mcb0"),
        Step(f"LUNIVAR {args}", out=Lines(BANNER, *notice,
                                          "Installing Lunivar resident in memory using 512 Bytes")),
        Step("VECT", out=HOOKED),
        Step("MCB", name="mcb1"),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment (?P<seg>{HEX4})",
                                         "Program unloaded from memory")),
        Step("MCB", name="mcb2"),
    ], [
        resident_block("mcb1", "image", below=5),
        same_memory_chain("mcb0", "mcb2"),
    ], conf=conf, about=f"{args} with {', '.join(f'{k}={v}' for k, v in conf.items())}: installs low")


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
        Step("LUNIVAR t", out=help_after(b"", b"illegal time specified: \x07")),
    ], about="t: the time error, then the help pages, no introduction"),

    Case("unknown_option", [
        TYPE_A_KEY,
        Step("LUNIVAR umb2", out=help_after(b"", b"unknown option: UMB2\x07")),
    ], about="umb2: keywords match whole; the help follows"),

    Case("time_too_large", [
        Step("VECT", name="vect0"),
        Step("LUNIVAR t1e10", out=Lines(BANNER, rf"Runtime error 207 at {HEX4}:{HEX4}"), rc=207),
        Step("VECT", name="vect1"),
    ], [
        same_output("vect0", "vect1", "vectors after the run-time error"),
    ], about="t1e10: run-time error 207, nothing installed"),

    Case("now_nowait", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR now nowait", out=BANNER),
        Step("CRTC", name="crtc1"),
    ], [
        display_suspended("crtc0", "crtc1"),
    ], about="now nowait: vertical sync off, the program ends at once"),

    Case("now_both_nowait", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR now both nowait", out=BANNER),
        Step("CRTC", name="crtc1"),
        TYPE_A_KEY,
        Step("LUNIVAR now both", out=BANNER),
        Step("CRTC", name="crtc2"),
    ], [
        syncs_off("crtc0", "crtc1"),
        # The second run saves what the first left and restores exactly that: still off.
        same_output("crtc1", "crtc2", "CRTC registers after a second run"),
    ], about="now both nowait: both syncs off; a later now both restores only what it saved"),

    Case("now", [
        Step("CRTC", name="crtc0"),
        TYPE_A_KEY,
        Step("LUNIVAR now", out=BANNER),
        Step("CRTC", name="crtc1"),
    ], [
        same_output("crtc0", "crtc1", "CRTC registers after the key"),
    ], about="now: vertical sync off until a key, then the registers exactly as found"),

    install_case("install_low", "t1s", high=False, memory=EVERY_MEMORY),
    install_case("install_umb", "t1s umb", high=True, memory=UPPER_MEMORY),

    fallback_case("install_umb_without_upper_memory", {"umb": "false"},
                  # DOSBox's XMS driver answers 80h (not implemented), as HIMEM alone does: an
                  # ordinary answer, no bug report; "debug" names it.
                  "",
                  "Power Saving will be activated after 1 seconds with no keypress",
                  "Warning: this time is way to short for normal use!\x07",
                  "",
                  "Sorry, no Upper Memory Blocks available, will install low.",
                  "DEBUG: XMS-MANAGER ANSWERED 80h \\(XMS 10h\\)",
                  args="t1s umb debug"),
    fallback_case("install_umb_without_xms", {"xms": "false"},
                  "",
                  "No Upper Memory Blocks available, will install low.\x07",
                  "",
                  "Power Saving will be activated after 1 seconds with no keypress",
                  "Warning: this time is way to short for normal use!\x07"),

    # Both DOSes' XMS drivers take an upper block first fit from the DOS chain; the best fit must
    # still end in the first of the two smallest holes that hold 32 paragraphs, not in the first
    # hole, and give back every block that it held on the way.
    Case("install_umb_best_fit", [
        Step("HOLES 100 1 50 1 40 1 40 1", out=Lines(
            rf"hole 100 at {HEX4}", rf"kept 1 at {HEX4}", rf"hole 50 at {HEX4}", rf"kept 1 at {HEX4}",
            rf"hole 40 at (?P<hole>{HEX4})", rf"kept 1 at {HEX4}",
            rf"hole 40 at (?!%hole%){HEX4}", rf"kept 1 at {HEX4}")),
        Step("MCB U", name="mcb0"),
        Step("LUNIVAR t1s umb", out=Lines(BANNER, ANNOUNCEMENT,
                                          installed_in_upper("%hole%"))),
        Step("MCB U", name="mcb1"),
        Step("LUNIVAR unload", out=Lines(BANNER, "Program found in memory segment %hole%",
                                         "Program unloaded from memory")),
        Step("MCB U", name="mcb2"),
    ], [
        resident_block("mcb1", "hole", "Lunivar"),
        same_memory_chain("mcb0", "mcb2"),
    ], memory=DOS_UPPER_MEMORY, about="t1s umb with free upper blocks of 100, 50, 40, 40 paragraphs: the first 40"),

    control_case("control_low", "t1s", high=False, memory=EVERY_MEMORY),
    control_case("control_umb", "t1s umb", high=True, memory=UPPER_MEMORY),

    # Both DOSes' LH put the program itself into upper memory. It then installs inside its own
    # upper block: the note, no upper-memory attempt even when umb asks for one, and the unload
    # gives that block back.
    Case("load_high", [
        Step("MCB U", name="mcb0"),
        Step("VECT", name="vect0"),
        Step("CRTC", name="crtc0"),
        Step("LH LUNIVAR t1s", out=LOADED_HIGH),
        Step("VECT", out=HOOKED_HIGH, name="vect1"),
        Step("MCB U", name="mcb1"),
        wait(),
        Step("CRTC", name="crtc1"),
        KEYBOARD_EVENT,
        Step("CRTC", name="crtc2"),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment (?P<seg>{HEX4})",
                                         "Program unloaded from memory")),
        Step("VECT", name="vect2"),
        Step("MCB U", name="mcb2"),
        Step("LH LUNIVAR t1s umb", out=LOADED_HIGH),
        Step("VECT", out=HOOKED_HIGH),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment (?P<seg>{HEX4})",
                                         "Program unloaded from memory")),
        Step("MCB U", name="mcb3"),
    ], [
        resident_block("mcb1", "image", below=5),
        vectors_into_copy("vect1", "seg"),
        display_suspended("crtc0", "crtc1"),
        same_output("crtc0", "crtc2", "CRTC registers after the keyboard event"),
        same_output("vect0", "vect2", "vectors 09h and 1Ch after the unload"),
        same_memory_chain("mcb0", "mcb2"),
        same_memory_chain("mcb0", "mcb3"),
    ], memory=DOS_UPPER_MEMORY, about="LH LUNIVAR t1s (and t1s umb): installs in its own upper block"),

    # Keys typed through the keyboard controller: IRQ 1 with real scan codes, as only DOSBox-X
    # takes them from the host. A key typed before the run is dropped, not taken as the end of the
    # wait (else the later key would be left over); the key that ends the wait is taken too.
    Case("now_key_typed", [
        Step("CRTC", name="crtc0"),
        Step("WAITT 9", out=Lines("waited 9 ticks"), keys=[(0.2, "b")]),
        Step("LUNIVAR now", out=BANNER, keys=[(0.3, "a")], keys_after="Copyright"),
        Step("CRTC", name="crtc1"),
        Step("KEYS", out=Lines("keys none")),
    ], [
        same_output("crtc0", "crtc1", "CRTC registers after the key"),
    ], engines=KEY_ENGINES, about="now: a key typed before it is dropped, a key typed during the wait ends it"),

    # Shift, Ctrl or Alt alone end the wait, as the copy wakes on them; each is let go 0.1 s
    # later, after the run, and nothing is left in the BIOS buffer.
    Case("now_ends_on_shift_ctrl_alt", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR now", out=BANNER, keys=[(0.3, "lshift")], keys_after="Copyright"),
        Step("CRTC", name="crtc_shift"),
        Step("LUNIVAR now both", out=BANNER, keys=[(0.3, "lctrl")], keys_after="Copyright"),
        Step("CRTC", name="crtc_ctrl"),
        Step("LUNIVAR now", out=BANNER, keys=[(0.3, "rshift")], keys_after="Copyright"),
        Step("CRTC", name="crtc_rshift"),
        Step("LUNIVAR now", out=BANNER, keys=[(0.3, "lalt")], keys_after="Copyright"),
        Step("CRTC", name="crtc_alt"),
        Step("KEYS", out=Lines("keys none")),
    ], [
        same_output("crtc0", "crtc_shift", "CRTC registers after left Shift"),
        same_output("crtc0", "crtc_ctrl", "CRTC registers after Ctrl"),
        same_output("crtc0", "crtc_rshift", "CRTC registers after right Shift"),
        same_output("crtc0", "crtc_alt", "CRTC registers after Alt"),
    ], engines=KEY_ENGINES, about="now: left Shift, Ctrl, right Shift and Alt alone each end the wait"),

    # t12s has its first warning slot at 42 idle ticks (2.3 s) and switches off at 218: a key
    # before the slot reaches the BIOS, a key after it is swallowed and its release restarts the
    # count. The copy's WarningPhase (image offset 000Bh) shows the phase; an upper install puts
    # the image at a segment known before the run.
    Case("warning_swallows_key", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t12s umb", out=Lines(BANNER, "",
                                           "Power Saving will be activated after 12 seconds with no keypress",
                                           "Warning: this time is way to short for normal use!\x07",
                                           installed_in_upper(lambda first: first))),
        Step("WAITT 9", out=Lines("waited 9 ticks"), keys=[(0.2, "a")]),
        Step("KEYS", out=Lines("keys 1E61")),
        peek_warning_phase("00"),
        Step("WAITT 64", out=Lines("waited 64 ticks")),
        peek_warning_phase("(?!00).."),
        Step("WAITT 18", out=Lines("waited 18 ticks"), keys=[(0.3, "a")]),
        peek_warning_phase("00"),
        Step("KEYS", out=Lines("keys none")),
        Step("CRTC", name="crtc1"),
        Step("LUNIVAR unload", out=Lines(BANNER, at_first_upper_block(lambda seg: f"Program found in memory segment {seg}"),
                                         "Program unloaded from memory")),
    ], [
        same_output("crtc0", "crtc1", "CRTC registers: the display stayed on"),
    ], engines=KEY_ENGINES, timeout=30,
        about="t12s umb: a key passes before the warning; during it the key is swallowed"),

    # t1s warns at 10 idle ticks and switches off at 18, keeping the warning phase: a key then
    # wakes the display with its release, and its press never reaches the BIOS.
    Case("dark_after_warning_swallows_key", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t1s", out=INSTALLED_LOW),
        wait(),
        Step("CRTC", name="crtc_dark"),
        # Short: the woken display goes off again 18 ticks after the key, and a FreeDOS step
        # takes a few ticks to load the next probe.
        Step("WAITT 9", out=Lines("waited 9 ticks"), keys=[(0.3, "b")]),
        Step("CRTC", name="crtc_woken"),
        Step("KEYS", out=Lines("keys none")),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
    ], [
        display_suspended("crtc0", "crtc_dark"),
        same_output("crtc0", "crtc_woken", "CRTC registers after the key"),
    ], engines=KEY_ENGINES, about="t1s: a key typed while the display is off after a warning wakes it, typing nothing"),

    # The hotkey with real keys: kr is right Shift. Its release finds the Shift bit still in the
    # BIOS flags, which switches the display off at the next tick, long before t30s; no warning
    # came first, so the key that wakes the display reaches the BIOS.
    Case("hotkey_typed", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t30s kr", out=Lines(BANNER, "",
                                          "Power Saving will be activated after 30 seconds with no keypress",
                                          "Warning: this time is way to short for normal use!\x07",
                                          "Installing Lunivar resident in memory using 512 Bytes")),
        Step("WAITT 18", out=Lines("waited 18 ticks"), keys=[(0.3, "rshift")]),
        Step("CRTC", name="crtc_dark"),
        Step("WAITT 18", out=Lines("waited 18 ticks"), keys=[(0.3, "a")]),
        Step("CRTC", name="crtc_woken"),
        Step("KEYS", out=Lines("keys 1E61")),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
    ], [
        display_suspended("crtc0", "crtc_dark"),
        same_output("crtc0", "crtc_woken", "CRTC registers after the key"),
    ], engines=KEY_ENGINES, about="t30s kr: right Shift switches the display off at once; a key wakes it and types"),

    # A game with its own keyboard handler: no key passes the copy; only the byte that the
    # keyboard controller keeps in port 60h tells the copy's tick. Keys every 0.7 s for 5 s with
    # t2s: the display never goes dark (no second-long wait for a retrace) and every key reaches
    # the game.
    Case("game_keeps_display_on", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t2s", out=Lines(BANNER, "",
                                      "Power Saving will be activated after 2 seconds with no keypress",
                                      "Warning: this time is way to short for normal use!\x07",
                                      "Installing Lunivar resident in memory using 512 Bytes")),
        Step("GAME", out=Lines(r"game keys 8, longest wait [0-9] ticks, dark frames 0, late 0"),
             keys=[(0.7 * i, "a") for i in range(1, 8)] + [(5.6, "q")]),
        Step("CRTC", name="crtc1"),
        Step("KEYS", out=Lines("keys none")),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
    ], [
        same_output("crtc0", "crtc1", "CRTC registers after the game"),
    ], engines=("dosboxx", "freedos"),
        about="t2s and a game with its own keyboard handler: typing keeps the display on"),

    # Idle in the game with t1s: the display goes dark and the game's wait for the next retrace
    # with it; one key to the game brings the picture back, the game goes on and ends at Q.
    Case("game_wakes_display", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t1s", out=Lines(BANNER, "",
                                      "Power Saving will be activated after 1 seconds with no keypress",
                                      "Warning: this time is way to short for normal use!\x07",
                                      "Installing Lunivar resident in memory using 512 Bytes")),
        # The DOSBoxes' retrace bit follows the CRTC, so the game waits in the dark and runs no
        # frame; QEMU's flips at every read, so there its loop runs on and sees the dark frames.
        Step("GAME", out=Engines(dosbox=None,
                                 dosboxx=Lines(r"game keys 2, longest wait [2-9][0-9] ticks, dark frames [01], late 0"),
                                 freedos=Lines(r"game keys 2, longest wait [0-9] ticks, dark frames [1-9][0-9]*, late 0")),
             keys=[(4.0, "a"), (5.0, "q")]),
        Step("CRTC", name="crtc1"),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
    ], [
        same_output("crtc0", "crtc1", "CRTC registers after the game"),
    ], engines=("dosboxx", "freedos"),
        about="t1s and a game idle for 4 s: dark, then its first key brings the picture back"),

    # A PS/2 mouse under CTMOUSE: SeaBIOS's IRQ 12 handler takes each packet past every INT 09h,
    # and port 60h keeps its last byte, the vertical movement. Up and down every 0.7 s keeps a
    # t2s copy from switching off; idle, it does; one movement brings the picture back.
    Case("mouse_keeps_display_on", [
        Step("A:\\FDOS\\CTMOUSE /P", out=None),
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t2s", out=Lines(BANNER, "",
                                      "Power Saving will be activated after 2 seconds with no keypress",
                                      "Warning: this time is way to short for normal use!\x07",
                                      "Installing Lunivar resident in memory using 512 Bytes")),
        Step("DARKT 110", out=Lines("dark ticks 0 of 110"),
             mouse=[(0.7 * i, 2, 6 if i % 2 else -6) for i in range(1, 9)]),
        Step("DARKT 110", out=Lines(r"dark ticks (?P<dark>[4-9][0-9]) of 110"), mouse=[(4.5, 0, 5)]),
        Step("CRTC", name="crtc1"),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
    ], [
        same_output("crtc0", "crtc1", "CRTC registers after the mouse woke the display"),
    ], engines=("freedos",), about="t2s and a PS/2 mouse: moving it keeps the display on and wakes it"),

    Case("control_without_copy", [
        Step("LUNIVAR off", out=Lines(BANNER, "Parameter-Change not possible because Programm is not installed"),
             rc=2),
        Step("LUNIVAR on", out=Lines(BANNER, "Parameter-Change not possible because Programm is not installed"),
             rc=2),
        Step("LUNIVAR unload", out=Lines(BANNER, "Unload not possible because Programm is not installed"), rc=2),
    ], about="off, on, unload with no copy in memory: exit code 2"),

    # TYPEKEY stays resident on 1Ch after the copy: UNLOAD refuses and changes nothing; once the
    # probe has typed its key and unhooked itself, UNLOAD goes through.
    Case("unload_refused", [
        Step("VECT", name="vect0"),
        Step("LUNIVAR t15", out=Lines(BANNER, "", "Power Saving will be activated after 15 minutes with no keypress",
                                      "Installing Lunivar resident in memory using 512 Bytes")),
        Step("VECT", name="vect1"),
        Step("TYPEKEY 90", out=Lines("typing key 3920 in 90 ticks")),
        Step("VECT", name="vect_foreign"),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment (?P<seg>{HEX4})",
                                         "Unload not possible because another program has",
                                         "modified the interrupt vectors after Lunivar installation."), rc=3),
        Step("VECT", name="vect_refused"),
        Step("LUNIVAR on", out=found("Mode not changed, program is already active")),
        Step("WAITT 108", out=Lines("waited 108 ticks")),
        Step("KEYS", out=Lines("keys 3920")),
        Step("VECT", name="vect_probe_gone"),
        Step("LUNIVAR unload", out=found("Program unloaded from memory")),
        Step("VECT", name="vect2"),
    ], [
        vectors_into_copy("vect1", "seg"),
        same_output("vect_foreign", "vect_refused", "vectors after the refused unload"),
        same_output("vect1", "vect_probe_gone", "vectors once the probe has unhooked itself"),
        same_output("vect0", "vect2", "vectors 09h and 1Ch after the unload"),
    ], about="t15, a resident probe on 1Ch after it: UNLOAD refused with exit code 3, later unloaded"),

    Case("crtc_index", [
        Step("CRTC", out=Lines(r"07=.. 10=(?P<start>..) 11=.. 17=.."), name="crtc0"),
        Step("LUNIVAR t1s", out=INSTALLED_LOW),
        # A program that selected 0Eh and was interrupted by the switch-off and the wake.
        Step("CRTCIDX 27", out=Lines("off: 0E 10=FF, on: 0E 10=%start%")),
        Step("CRTC", name="crtc1"),
    ], [
        same_output("crtc0", "crtc1", "CRTC registers after the wake"),
    ], about="t1s: the CRTC index that a program selected survives the switch-off and the wake"),
]


def dark_copy_case(name, args, high, memory):
    """Install, let the copy switch the display off, then OFF with no key pressed: the display
    comes back at once. ON, the copy switches off again, UNLOAD with no key: back again, and the
    chain and vectors as before the installation."""
    mcb = "MCB U" if high else "MCB"
    return Case(name, [
        Step("VECT", name="vect0"),
        Step(mcb, name="mcb0"),
        Step(XMS_BLOCK, name="xms0"),
        Step("CRTC", name="crtc0"),
        Step(f"LUNIVAR {args}", out=INSTALLED_HIGH if high else INSTALLED_LOW),
        wait(),
        Step("CRTC", name="crtc_dark"),
        Step("LUNIVAR off", out=Lines(BANNER, f"Program found in memory segment (?P<seg>{HEX4})",
                                      "memory resident copy de-activated")),
        Step("CRTC", name="crtc_off"),
        wait(),
        Step("CRTC", name="crtc_off_later"),
        Step("LUNIVAR on", out=found("memory resident copy activated")),
        wait(),
        Step("CRTC", name="crtc_dark_again"),
        Step("LUNIVAR unload", out=found("Program unloaded from memory")),
        Step("CRTC", name="crtc_unloaded"),
        Step("VECT", name="vect2"),
        Step(mcb, name="mcb2"),
        Step(XMS_BLOCK, name="xms2"),
    ], [
        display_suspended("crtc0", "crtc_dark"),
        same_output("crtc0", "crtc_off", "CRTC registers right after OFF of a dark copy"),
        same_output("crtc0", "crtc_off_later", "CRTC registers a while after that OFF"),
        display_suspended("crtc0", "crtc_dark_again"),
        same_output("crtc0", "crtc_unloaded", "CRTC registers after UNLOAD of a dark copy"),
        same_output("vect0", "vect2", "vectors 09h and 1Ch after the unload"),
        same_memory_chain("mcb0", "mcb2"),
        same_output("xms0", "xms2", "the XMS upper block after the unload"),
    ], memory=memory, about=f"{args}: OFF and UNLOAD of a copy holding the display off bring it back")


def second_install_case(name, umb, memory):
    """t15, then t1s: the second run changes the copy in memory. One copy, which switches off
    after a second and wakes on a key; one UNLOAD leaves chain and vectors as before t15."""
    mcb = "MCB U" if umb else "MCB"
    return Case(name, [
        Step("VECT", name="vect0"),
        Step(mcb, name="mcb0"),
        Step(XMS_BLOCK, name="xms0"),
        Step("CRTC", name="crtc0"),
        Step(f"LUNIVAR t15{umb}"),
        Step("VECT", name="vect1"),
        Step(mcb, name="mcb1"),
        Step(XMS_BLOCK, name="xms1"),
        Step(f"LUNIVAR t1s{umb}", out=Lines(BANNER, ANNOUNCEMENT,
                                           f"Program found in memory segment (?P<seg>{HEX4})",
                                           "settings of the memory resident copy changed")),
        Step("VECT", name="vect2"),
        Step(mcb, name="mcb2"),
        Step(XMS_BLOCK, name="xms2"),
        wait(),
        Step("CRTC", name="crtc_dark"),
        KEYBOARD_EVENT,
        Step("CRTC", name="crtc_woken"),
        Step("LUNIVAR unload", out=found("Program unloaded from memory")),
        Step("LUNIVAR unload", out=Lines(BANNER, "Unload not possible because Programm is not installed"), rc=2),
        Step("VECT", name="vect3"),
        Step(mcb, name="mcb3"),
        Step(XMS_BLOCK, name="xms3"),
    ], [
        vectors_into_copy("vect2", "seg"),
        same_output("vect1", "vect2", "vectors after the second installation"),
        same_memory_chain("mcb1", "mcb2"),
        same_output("xms1", "xms2", "the XMS upper block after the second installation"),
        display_suspended("crtc0", "crtc_dark"),
        same_output("crtc0", "crtc_woken", "CRTC registers after the keyboard event"),
        same_output("vect0", "vect3", "vectors 09h and 1Ch after the unload"),
        same_memory_chain("mcb0", "mcb3"),
        same_output("xms0", "xms3", "the XMS upper block after the unload"),
    ], memory=memory, about=f"t15{umb}, then t1s{umb}: one copy with the new time, removed by one unload")


def no_vga_case(machine):
    """NOW on a card that is no VGA: the installation's refusal, exit code 1, the display as it
    was (an EGA's or CGA's CRTC cannot be read back, and their monitors need their sync)."""
    refusal = Lines(BANNER, "", "Sorry, this program requires a VGA graphics card\x07")
    return Case(f"now_without_vga_{machine}", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR now", out=refusal, rc=1),
        Step("LUNIVAR now both nowait", out=refusal, rc=1),
        Step("LUNIVAR t1s", out=refusal, rc=1),
        Step("CRTC", name="crtc1"),
    ], [
        same_output("crtc0", "crtc1", "what the CRTC ports read after the refusals"),
    ], conf={"machine": machine}, engines=("dosbox", "dosboxx"),  # QEMU has no EGA, CGA or Hercules card
        about=f"now, now both nowait, t1s with machine={machine}: refused, exit code 1")


CASES += [no_vga_case(machine) for machine in ("ega", "cga", "hercules")]

CASES += [
    # A copy holds the display off when NOW runs from a batch file: the copy gives the picture
    # back first, so the key that ends NOW (typed into the buffer, no keyboard event that could
    # wake the copy) leaves the display on.
    Case("now_beside_dark_copy", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t1s", out=INSTALLED_LOW),
        wait(),
        Step("CRTC", name="crtc_dark"),
        TYPE_A_KEY,
        Step("LUNIVAR now", out=BANNER),
        Step("CRTC", name="crtc_after"),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
    ], [
        display_suspended("crtc0", "crtc_dark"),
        same_output("crtc0", "crtc_after", "CRTC registers after the key that ended now"),
    ], about="t1s, dark; now, a key: the picture is back"),
]

CASES += [
    dark_copy_case("dark_copy_low", "t1s", high=False, memory=EVERY_MEMORY),
    dark_copy_case("dark_copy_umb", "t1s umb", high=True, memory=UPPER_MEMORY),
    second_install_case("second_install_low", "", memory=EVERY_MEMORY),
    second_install_case("second_install_umb", " umb", memory=UPPER_MEMORY),
]

# Where STATUS says the copy lives: both DOSBoxes hand out DOS's own upper blocks through XMS,
# JEMM386 and JEMMEX with DOS=UMB leave the blocks to DOS, JEMM386 without it gives its own.
STATUS_UPPER = Engines(dosbox="Lives in a DOS upper memory block", dosboxx="Lives in a DOS upper memory block",
                       freedos_raw="Lives in an XMS upper memory block")
STATUS_LOW = "Lives in conventional memory"


def status(lives, time, *state, found="%seg%"):
    return Lines(BANNER, f"Program found in memory segment {found}", lives,
                 f"Power Saving will be activated after {time} with no keypress", *state)


def status_case(name, umb, memory=()):
    """STATUS of a t20 kcl copy, of the same copy after t1s nobeep once dark, after OFF, and with
    no copy: each state as the copy holds it, and asking changes nothing (the chain, the vectors,
    the dark display)."""
    mcb = "MCB U" if umb else "MCB"
    lives = STATUS_UPPER if umb else STATUS_LOW
    return Case(name, [
        Step("CRTC", name="crtc0"),
        Step(f"LUNIVAR t20 kcl{umb}"),
        Step("VECT", name="vect1"),
        Step(mcb, name="mcb1"),
        Step("LUNIVAR status", out=status(lives, "20 minutes", "Hotkey: CL", "Warning tones: on",
                                          "Copy is active", "Display is on", found=f"(?P<seg>{HEX4})")),
        Step("VECT", name="vect2"),
        Step(mcb, name="mcb2"),
        Step("LUNIVAR t1s nobeep", out=Lines(BANNER, ANNOUNCEMENT, "Program found in memory segment %seg%",
                                             "settings of the memory resident copy changed")),
        wait(),
        Step("LUNIVAR /status", out=status(lives, "1 seconds", "no hotkey", "Warning tones: off",
                                           "Copy is active", "Display is held off")),
        Step("CRTC", name="crtc_dark"),
        Step("LUNIVAR off", out=found("memory resident copy de-activated")),
        Step("LUNIVAR status", out=status(lives, "1 seconds", "no hotkey", "Warning tones: off",
                                          "Copy is inactive", "Display is on")),
        Step("LUNIVAR unload", out=found("Program unloaded from memory")),
        Step("LUNIVAR status", out=Lines(BANNER, "Lunivar is not installed"), rc=2),
    ], [
        vectors_into_copy("vect1", "seg"),
        same_output("vect1", "vect2", "vectors 09h and 1Ch after STATUS"),
        except_raw(same_memory_chain("mcb1", "mcb2")),
        display_suspended("crtc0", "crtc_dark"),
    ], memory=memory, about=f"t20 kcl{umb}: STATUS active, then dark after t1s nobeep, then off; no copy: exit code 2")


CASES += [
    status_case("status_low", ""),
    status_case("status_umb", " umb", memory=UPPER_MEMORY),
]


def mode_set_while_dark_case(name, give_back, what, engines=ENGINES):
    """A program sets mode 12h while a t1s copy holds the display off: the mode set brings the
    picture back with its own timings, and `give_back` (the steps that give the display back,
    ending with a CRTC step named crtc_back) must leave them."""
    return Case(name, [
        Step("SETMODE 3", out=Lines("mode 03")),
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t1s", out=INSTALLED_LOW),
        wait(),
        Step("CRTC", name="crtc_dark"),
        Step("SETMODE 12", out=Lines("mode 12")),
        Step("CRTC", name="crtc_mode"),
        *give_back,
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
        Step("SETMODE 3", out=Lines("mode 03")),
    ], [
        display_suspended("crtc0", "crtc_dark"),
        same_output("crtc_mode", "crtc_back", f"CRTC registers after {what} of a copy dark before a mode set"),
    ], engines=engines, about=f"t1s, dark, then mode 12h: {what} leaves the new mode's timings")


CASES += [
    mode_set_while_dark_case("mode_set_while_dark_then_off", [
        Step("LUNIVAR off", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                      "memory resident copy de-activated")),
        Step("CRTC", name="crtc_back"),
    ], "OFF"),
    mode_set_while_dark_case("mode_set_while_dark_then_key", [
        Step("WAITT 9", out=Lines("waited 9 ticks"), keys=[(0.2, "a")]),
        Step("CRTC", name="crtc_back"),
    ], "the waking key", engines=KEY_ENGINES),
]

CASES += [
    Case("packaged_no_arguments", [
        TYPE_A_KEY,
        Step("LUNIVAR", out=Exact(BANNER.data + Expected("introduction.txt").data + HELP_PAGES.data)),
    ], packaged=True,
        about="BIN/LUNIVAR.EXE of the FreeDOS package, no arguments: banner, introduction, help, exit code 0"),
]


# A run loaded high that does not stay resident leaves its template in upper memory that DOS
# takes back at its end. Neither the walks nor the search of upper memory may take it for a
# copy: the next installation installs, and the copy it makes is the one found and unloaded.
NOT_INSTALLED = Lines(BANNER, "Parameter-Change not possible because Programm is not installed")
MINUTES_15 = Lines("", "Power Saving will be activated after 15 minutes with no keypress")


def stale_template_case(name, steps, install, about):
    """The steps leave a template behind; then the installation `install` installs low, and one
    unload leaves vectors and chain as at the start."""
    return Case(name, [
        Step("VECT", name="vect0"),
        Step("MCB U", name="mcb0"),
        *steps,
        install,
        Step("VECT", out=hooked(LOW4), name="vect1"),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment (?P<seg>{LOW4})",
                                         "Program unloaded from memory")),
        Step("VECT", name="vect2"),
        Step("MCB U", name="mcb2"),
    ], [
        vectors_into_copy("vect1", "seg"),
        same_output("vect0", "vect2", "vectors 09h and 1Ch after the unload"),
        same_memory_chain("mcb0", "mcb2"),
    ], memory=DOS_UPPER_MEMORY, about=about)


CASES += [
    stale_template_case("stale_template_off", [
        # FreeCOM's LH ends with an exit code of its own, 0, whatever the program's was.
        Step("LH LUNIVAR off", out=NOT_INSTALLED, rc=Engines(dosbox=2, dosboxx=2, freedos=0)),
        Step("LUNIVAR on", out=NOT_INSTALLED, rc=2),
    ], Step("LUNIVAR t1s", out=INSTALLED_LOW),
        about="LH LUNIVAR off, then on and t1s: the template left in upper memory is no copy"),

    stale_template_case("stale_template_autoexec_twice", [
        Step("LH LUNIVAR t15", out=Lines(BANNER, "",
                                        "Note: Lunivar should not be loaded high! You should let it",
                                        "load itself into an upper memory block \\(UMB\\) with the 'umb' option",
                                        "",
                                        "\x07Power Saving will be activated after 15 minutes with no keypress",
                                        "Installing Lunivar resident in memory using 512 Bytes")),
        Step("LH LUNIVAR t15", out=Lines(BANNER, MINUTES_15, f"Program found in memory segment (?P<high>{HEX4})",
                                        "settings of the memory resident copy changed")),
        Step("LUNIVAR unload", out=Lines(BANNER, "Program found in memory segment %high%",
                                         "Program unloaded from memory")),
    ], Step("LUNIVAR t15", out=Lines(BANNER, MINUTES_15, "Installing Lunivar resident in memory using 512 Bytes")),
        about="LH LUNIVAR t15 twice, unload, t15: the second run's template is no copy, t15 installs"),
]

# JEMM386 without DOS=UMB hands out raw upper memory in 2 KB units, so 2,048 bytes is the least
# a copy can have there: taken best fit, with no bug report, and announced at its size. Given
# back, the unit stays a block of its own (JEMM386 never joins blocks again), and the next
# installation's best fit finds that hole.
XMS_2K_UNIT = Lines(BANNER, ANNOUNCEMENT,
                    r"Installing Lunivar in Upper Memory Block \(XMS Segment (?P<block>CD08), 2048 Bytes\)")
FOUND_2K_UNLOADED = Lines(BANNER, "Program found in memory segment %block%", "Program unloaded from memory")
CASES += [
    Case("install_umb_in_2k_units", [
        Step("VECT", name="vect0"),
        Step("LUNIVAR t1s umb debug", out=XMS_2K_UNIT),
        Step("VECT", name="vect1"),
        Step("LUNIVAR off", out=Lines(BANNER, "Program found in memory segment %block%", "memory resident copy de-activated")),
        Step("LUNIVAR unload", out=FOUND_2K_UNLOADED),
        Step("VECT", name="vect2"),
        Step("LUNIVAR t1s umb", out=XMS_2K_UNIT),
        Step("LUNIVAR unload", out=FOUND_2K_UNLOADED),
    ], [
        vectors_into_copy("vect1", "block"),
        same_output("vect0", "vect2", "vectors 09h and 1Ch after the unload"),
    ], engines=(), memory=("freedos_raw",),
        about="t1s umb under JEMM386 without DOS=UMB: one 2 KB unit, best fit"),
]
