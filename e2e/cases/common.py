"""What the tables of cases share: the program's texts, where each engine's DOS puts the first
upper block, the steps that many cases take, and checks of the copy's block."""

from casekit import Engines, Exact, Expected, Lines, NotHere, Step, checked, image_offset, parse_mcb_chain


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
# XMS function 10h grants an upper block only where DOS keeps none of its own to give: on the
# DOSBoxes (their XMS takes it from DOS's chain) and under JEMM386 without UMB in the DOS line.
# With DOS=UMB (JEMM386 with EMS or without, JEMMEX) DOS took all upper memory at boot, and with no
# upper-memory manager there is none: XMSUMB answers "no block" there whatever the program does,
# so its steps and checks do not apply, and the runner says so; the chain (MCB U) shows the block.
NO_XMS_UPPER_BLOCKS = "XMS grants no upper block on this DOS (DOS took all upper memory, or there is none)"


def xms_only(value):
    """A step or check of XMSUMB: on the DOSes whose XMS grants upper blocks, and said not to apply
    on the others."""
    return Engines(dosbox=value, dosboxx=value, freedos=NotHere(NO_XMS_UPPER_BLOCKS, value), freedos_raw=value)


def xms_block(name):
    """XMSUMB's answer as a step named `name`, where XMS grants upper blocks."""
    return xms_only(Step(XMS_BLOCK, name=name))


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
