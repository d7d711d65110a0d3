"""What an installed copy takes for activity: typed keys during the warning and after it, the
hotkey, a game with its own keyboard handler, a PS/2 mouse; and the CRTC index a program selected,
across the switch-off and the wake."""

from casekit import Case, Engines, Lines, Step, display_suspended, same_output, woken
from cases.common import (BANNER, HEX4, INSTALLED_LOW, KEY_ENGINES, at_first_upper_block,
                          installed_in_upper, peek_warning_phase, wait)


# The mouse driver: DOSBox-X's own INT 33h mouse needs no program; on FreeDOS the kit's CTMOUSE
# /P drives QEMU's PS/2 mouse through SeaBIOS, whose IRQ 12 handler takes each packet byte past
# every INT 09h (port 60h keeps the last one, the vertical movement).
MOUSE_DRIVER = Engines(dosbox=None, dosboxx=None, freedos=Step("A:\\FDOS\\CTMOUSE /P", out=None))


def mouse_case(name, moves, args, what, engines=("dosboxx", "freedos")):
    """A copy with `args` (a 2 s timeout) beside a mouse driver: mouse events every 0.7 s for 6 s
    keep the display on, not one dark tick; then 4 s idle darken it, and one event brings the
    picture back. moves: the (dx, dy) movements taken in turn, or "clicks" for left clicks."""
    def events(times):
        if moves == "clicks":
            return {"clicks": [(t, 1) for t in times]}
        return {"mouse": [(t, *moves[i % len(moves)]) for i, t in enumerate(times)]}
    announced = ["", "Power Saving will be activated after 2 seconds with no keypress",
                 "Warning: this time is way to short for normal use!\x07"]
    return Case(name, [
        MOUSE_DRIVER,
        Step("CRTC", name="crtc0"),
        Step(f"LUNIVAR {args}", out=Lines(BANNER, *announced,
                                          "Installing Lunivar resident in memory using 512 Bytes")),
        Step("DARKT 110", out=Lines("dark ticks 0 of 110"), **events([0.7 * i for i in range(1, 9)])),
        # WATCH looks at the display from here on, so the picture seen back is the one the
        # event brought, however long the steps after it take.
        Step("WATCH 180", out=Lines("watching 180 ticks"), **events([4.5])),
        Step("WAITT 110", out=Lines("waited 110 ticks")),
        Step("WATCH", name="watch"),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
        Step("CRTC", name="crtc1"),
    ], [
        woken("watch", least_dark=20),
        same_output("crtc0", "crtc1", "CRTC registers after the unload"),
    ], engines=engines, about=f"{args} and the mouse, {what}: moving keeps the display on, one event wakes it")


CASES = [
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

    mouse_case("mouse_keeps_display_on", [(2, 6), (2, -6)], "t2s",
               "up and down, so port 60h changes with every packet", engines=("freedos",)),
    mouse_case("mouse_sideways_keeps_display_on", [(8, 0), (-8, 0)], "t2s nobeep",
               "sideways: port 60h keeps its byte, only IRQ 12 tells"),
    mouse_case("mouse_clicks_keep_display_on", "clicks", "t2s nobeep",
               "left clicks alone, no movement: only IRQ 12 tells"),

    # SeaBIOS keeps the keyboard's lights in step with the lock bits: after NUMLOCK it sends the
    # LED command and polls for the reply, which stays in port 60h (FAh) with no IRQ 1. That is no
    # key: the dark display stays dark. A key typed first leaves its release in port 60h, as a
    # user's typing does, so the reply is a new byte there.
    Case("lock_light_leaves_dark", [
        Step("WAITT 9", out=Lines("waited 9 ticks"), keys=[(0.2, "a")]),
        Step("KEYS", out=Lines("keys 1E61")),
        Step("CRTC", name="crtc0"),
        Step("LUNIVAR t1s", out=INSTALLED_LOW),
        wait(),
        Step("CRTC", name="crtc_dark"),
        Step("NUMLOCK", out=Lines("num lock (on|off)")),
        Step("DARKT 18", out=Lines("dark ticks 18 of 18")),
        Step("NUMLOCK", out=Lines("num lock (on|off)")),
        Step("DARKT 18", out=Lines("dark ticks 18 of 18")),
        Step("CRTC", name="crtc_still"),
        Step("KEYS", out=Lines("keys none")),
        Step("LUNIVAR unload", out=Lines(BANNER, f"Program found in memory segment {HEX4}",
                                         "Program unloaded from memory")),
    ], [
        display_suspended("crtc0", "crtc_dark"),
        same_output("crtc_dark", "crtc_still", "CRTC registers after the lock lights changed"),
    ], engines=("freedos",), about="t1s, dark; Num Lock set and cleared through INT 16h: the display stays dark"),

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
