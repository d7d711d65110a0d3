"""What the memory managers change: upper memory missing (no upper blocks, no XMS), the best fit
among upper holes, LH of the program, templates left in upper memory by runs loaded high, and
JEMM386's raw XMS blocks in 2 KB units."""

from casekit import (Case, DOS_UPPER_MEMORY, Engines, Lines, Step, display_suspended, same_memory_chain,
                     same_output, vectors_into_copy)
from cases.common import (ANNOUNCEMENT, BANNER, HEX4, HOOKED, HOOKED_HIGH, INSTALLED_LOW, KEYBOARD_EVENT,
                          LOADED_HIGH, LOW4, hooked, installed_in_upper, resident_block, wait)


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


# JEMM386 without DOS=UMB hands out raw upper memory in 2 KB units, so 2,048 bytes is the least
# a copy can have there: taken best fit, with no bug report, and announced at its size. Given
# back, the unit stays a block of its own (JEMM386 never joins blocks again), and the next
# installation's best fit finds that hole.
XMS_2K_UNIT = Lines(BANNER, ANNOUNCEMENT,
                    r"Installing Lunivar in Upper Memory Block \(XMS Segment (?P<block>CD08), 2048 Bytes\)")
FOUND_2K_UNLOADED = Lines(BANNER, "Program found in memory segment %block%", "Program unloaded from memory")


CASES = [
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
