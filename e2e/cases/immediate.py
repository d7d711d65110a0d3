"""Immediate mode: NOW, with and without its key wait, with both syncs, the keys that end it,
beside a copy that holds the display dark, and on cards that are no VGA."""

from casekit import Case, Engines, Lines, Step, display_suspended, held_until_key, same_output, syncs_off
from cases.common import BANNER, HEX4, INSTALLED_LOW, KEY_ENGINES, KEYBOARD_EVENT, TYPE_A_KEY, wait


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


def watched_now(args, key, watch, crtc):
    """LUNIVAR with these arguments ended by a key typed 0.3 s after its banner, with WATCH looking
    at the display all through (up to 5 s): its record as `watch`, the CRTC after it as `crtc`."""
    return [
        Step("WATCH 90", out=Lines("watching 90 ticks")),
        Step(f"LUNIVAR {args}", out=BANNER, keys=[(0.3, key)], keys_after="Copyright"),
        Step("WATCH", name=watch),
        Step("CRTC", name=crtc),
    ]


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
        # The second run finds the syncs off, enables them before it saves: its key brings the
        # picture back.
        same_output("crtc0", "crtc2", "CRTC registers after a second run"),
    ], about="now both nowait: both syncs off; a later now both and a key bring the picture back"),

    # WATCH looks at the display at every tick of the wait and types the key that ends it: dark
    # until the key, whose tick it knows, and lit within two ticks of it.
    Case("now", [
        Step("CRTC", name="crtc0"),
        Step(Engines(dosbox="WATCH 18 3920", dosboxx="WATCH 18 3920", freedos="WATCH 54 3920"),
             out=Engines(dosbox=Lines("watching 18 ticks, key 3920 at the last"),
                         dosboxx=Lines("watching 18 ticks, key 3920 at the last"),
                         freedos=Lines("watching 54 ticks, key 3920 at the last"))),
        Step("LUNIVAR now", out=BANNER),
        Step("WATCH", name="watch"),
        Step("CRTC", name="crtc1"),
        Step("KEYS", out=Lines("keys none")),
    ], [
        held_until_key("watch"),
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
        *watched_now("now", "lshift", "watch_shift", "crtc_shift"),
        *watched_now("now both", "lctrl", "watch_ctrl", "crtc_ctrl"),
        *watched_now("now", "rshift", "watch_rshift", "crtc_rshift"),
        *watched_now("now", "lalt", "watch_alt", "crtc_alt"),
        Step("KEYS", out=Lines("keys none")),
    ], [
        held_until_key("watch_shift"),
        same_output("crtc0", "crtc_shift", "CRTC registers after left Shift"),
        held_until_key("watch_ctrl"),
        same_output("crtc0", "crtc_ctrl", "CRTC registers after Ctrl"),
        held_until_key("watch_rshift"),
        same_output("crtc0", "crtc_rshift", "CRTC registers after right Shift"),
        held_until_key("watch_alt"),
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


def now_after_nowait_case(mode):
    """NOW NOWAIT in a video mode, then NOW and a key: the second run clears the switch-off it
    finds before it saves anything, the suspend with the mode's working timings, so the CRTC is
    what the mode set left."""
    return Case(f"now_after_nowait_mode{mode}", [
        Step(f"SETMODE {mode}", out=Lines(f"mode {mode}")),
        Step("CRTC", name="crtc_mode"),
        Step("LUNIVAR now nowait", out=BANNER),
        Step("CRTC", name="crtc_dark"),
        TYPE_A_KEY,
        Step("LUNIVAR now", out=BANNER),
        Step("CRTC", name="crtc_after"),
    ], [
        display_suspended("crtc_mode", "crtc_dark"),
        same_output("crtc_mode", "crtc_after", f"CRTC registers after now in mode {mode}h"),
    ], about=f"mode {mode}h, now nowait, then now and a key: the CRTC as the mode set left it")


CASES += [now_after_nowait_case(mode) for mode in ("03", "12", "13")]

CASES += [
    # An active copy takes the display over from NOW NOWAIT, as after its hotkey: it switches
    # off at its next tick with the real registers saved, and a key brings them back.
    Case("now_nowait_beside_copy", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t1s", out=INSTALLED_LOW),
        Step("LUNIVAR now nowait", out=BANNER),
        Step("WAITT 9", out=Lines("waited 9 ticks")),
        Step("CRTC", name="crtc_dark"),
        KEYBOARD_EVENT,
        Step("CRTC", name="crtc_after"),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
    ], [
        display_suspended("crtc0", "crtc_dark"),
        same_output("crtc0", "crtc_after", "CRTC registers after the key"),
    ], about="t1s, now nowait: the copy switches off; a key brings the picture back"),

    # NOW holds an active copy for its wait and lets it run again with a fresh count: the key
    # that ended the wait counts for it. With t5s counted to some 3 s before NOW, the old count
    # would switch off about 1.5 s after the key; 3 s after it the display is still on.
    Case("now_restarts_the_copy_count", [
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t5s", out=Lines(BANNER, "",
                                      "Power Saving will be activated after 5 seconds with no keypress",
                                      "Warning: this time is way to short for normal use!\x07",
                                      "Installing Lunivar resident in memory using 512 Bytes")),
        Step("WAITT 55", out=Lines("waited 55 ticks")),
        TYPE_A_KEY,
        Step("LUNIVAR now", out=BANNER),
        Step("WAITT 55", out=Lines("waited 55 ticks")),
        Step("CRTC", name="crtc_later"),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
    ], [
        same_output("crtc0", "crtc_later", "CRTC registers 3 s after the key that ended now"),
    ], about="t5s, 3 s, now and a key: the copy counts afresh, the display is on 3 s later"),
]
