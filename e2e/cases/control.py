"""Control of an installed copy: OFF, ON, UNLOAD and STATUS, of an active copy, of a dark one and
with none; an UNLOAD that another program's hook refuses; a mode set while the copy is dark, then
OFF or the waking key."""

from casekit import (Case, ENGINES, EVERY_MEMORY, Engines, Lines, Step, UPPER_MEMORY, display_suspended,
                     same_memory_chain, same_output, same_xms_block, vectors_into_copy)
from cases.common import (ANNOUNCEMENT, BANNER, HEX4, INSTALLED_HIGH, INSTALLED_LOW, KEYBOARD_EVENT,
                          KEY_ENGINES, except_raw, found, same_capture, wait, xms_block, xms_only)


def control_case(name, args, high, memory):
    """Install, OFF twice, ON twice, UNLOAD twice, each control run's output in its own file."""
    mcb = "MCB U" if high else "MCB"
    steps = [
        Step("VECT", name="vect0"),
        Step(mcb, name="mcb0"),
        xms_block("xms0"),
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
        xms_block("xms2"),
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
        xms_only(same_xms_block("xms0", "xms2", "the XMS upper block after the unload")),
    ]
    if high:
        checks.insert(0, same_capture("block", "seg", "installed in one block, found in another"))
    return Case(name, steps, checks, memory=memory, about=f"{args}, then off, off, on, on, unload, unload")


def dark_copy_case(name, args, high, memory):
    """Install, let the copy switch the display off, then OFF with no key pressed: the display
    comes back at once. ON, the copy switches off again, UNLOAD with no key: back again, and the
    chain and vectors as before the installation."""
    mcb = "MCB U" if high else "MCB"
    return Case(name, [
        Step("VECT", name="vect0"),
        Step(mcb, name="mcb0"),
        xms_block("xms0"),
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
        xms_block("xms2"),
    ], [
        display_suspended("crtc0", "crtc_dark"),
        same_output("crtc0", "crtc_off", "CRTC registers right after OFF of a dark copy"),
        same_output("crtc0", "crtc_off_later", "CRTC registers a while after that OFF"),
        display_suspended("crtc0", "crtc_dark_again"),
        same_output("crtc0", "crtc_unloaded", "CRTC registers after UNLOAD of a dark copy"),
        same_output("vect0", "vect2", "vectors 09h and 1Ch after the unload"),
        same_memory_chain("mcb0", "mcb2"),
        xms_only(same_xms_block("xms0", "xms2", "the XMS upper block after the unload")),
    ], memory=memory, about=f"{args}: OFF and UNLOAD of a copy holding the display off bring it back")


# Where STATUS says the copy lives: both DOSBoxes hand out DOS's own upper blocks through XMS,
# JEMM386 and JEMMEX with DOS=UMB leave the blocks to DOS, JEMM386 without it gives its own.
STATUS_UPPER = Engines(dosbox="Lives in a DOS upper memory block", dosboxx="Lives in a DOS upper memory block",
                       freedos_raw="Lives in an XMS upper memory block")
STATUS_LOW = "Lives in conventional memory"


def status(lives, time, *state, found="%seg%", counting=True):
    """Only a copy that counts towards the switch-off says when it will activate."""
    said = "will be activated after" if counting else "is set to"
    return Lines(BANNER, f"Program found in memory segment {found}", lives,
                 f"Power Saving {said} {time} with no keypress", *state)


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
                                           "Copy is active", "Display is held off",
                                           "Display held off since the switch-off: a key brings it back",
                                           counting=False)),
        Step("CRTC", name="crtc_dark"),
        Step("LUNIVAR off", out=found("memory resident copy de-activated")),
        Step("LUNIVAR status", out=status(lives, "1 seconds", "no hotkey", "Warning tones: off",
                                          "Copy is inactive", "Display is on", counting=False)),
        Step("LUNIVAR unload", out=found("Program unloaded from memory")),
        Step("LUNIVAR status", out=Lines(BANNER, "Lunivar is not installed"), rc=2),
    ], [
        vectors_into_copy("vect1", "seg"),
        same_output("vect1", "vect2", "vectors 09h and 1Ch after STATUS"),
        except_raw(same_memory_chain("mcb1", "mcb2")),
        display_suspended("crtc0", "crtc_dark"),
    ], memory=memory, about=f"t20 kcl{umb}: STATUS active, then dark after t1s nobeep, then off; no copy: exit code 2")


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


CASES = [
    control_case("control_low", "t1s", high=False, memory=EVERY_MEMORY),
    control_case("control_umb", "t1s umb", high=True, memory=UPPER_MEMORY),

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

    dark_copy_case("dark_copy_low", "t1s", high=False, memory=EVERY_MEMORY),
    dark_copy_case("dark_copy_umb", "t1s umb", high=True, memory=UPPER_MEMORY),

    status_case("status_low", ""),
    status_case("status_umb", " umb", memory=UPPER_MEMORY),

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
