"""Immediate mode: NOW, with and without its key wait, with both syncs, the keys that end it,
beside a copy that holds the display dark, and on cards that are no VGA."""

from casekit import Case, Lines, Step, display_suspended, same_output, syncs_off
from cases.common import BANNER, HEX4, INSTALLED_LOW, KEY_ENGINES, TYPE_A_KEY, wait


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


CASES = [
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

CASES += [no_vga_case(machine) for machine in ("ega", "cga", "hercules")]
