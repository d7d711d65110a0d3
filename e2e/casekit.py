"""What an end-to-end case is made of: the steps, what their outputs must be, and the checks that
relate several outputs (probe lines parsed into registers, vectors and memory blocks)."""

import difflib
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED_DIR = os.path.join(HERE, "expected")


# The linked program's symbols (nm -n: "00000063 T TimerHandler"), beside LUNIVAR.EXE. The
# resident image starts the program's segment, so a label's value is its image offset: the code
# falls where it assembles, and the cases follow it from here.
SYMBOLS = os.path.join(HERE, "..", "build", "lunivar.sym")
_symbols = None


def image_offset(name):
    """The offset of a label of the resident image in the build under test; 0 with SYMBOLS None
    (listing the cases needs no build)."""
    global _symbols
    if SYMBOLS is None:
        return 0
    if _symbols is None:
        try:
            with open(SYMBOLS) as f:
                _symbols = {fields[2]: int(fields[0], 16) for fields in map(str.split, f) if len(fields) == 3}
        except FileNotFoundError:
            raise CaseError(f"no {SYMBOLS}: build LUNIVAR.EXE first (make)") from None
    if name not in _symbols:
        raise CaseError(f"no symbol {name} in {SYMBOLS}")
    return _symbols[name]


class CaseError(Exception):
    """A fault in the case table itself, not in the program under test."""


class Missing(Exception):
    """A value that an earlier step should have captured is not there, because that step failed."""


class Exact:
    """The output must be exactly these bytes."""

    def __init__(self, data):
        self.data = data

    def check(self, actual, env):
        if actual == self.data:
            return []
        return ["output differs (- expected, + actual):"] + byte_diff(self.data, actual)


def Expected(*names):
    """Exact bytes: the named files of e2e/expected/, one after another."""
    data = b""
    for name in names:
        with open(os.path.join(EXPECTED_DIR, name), "rb") as f:
            data += f.read()
    return Exact(data)


class Lines:
    """The output must be these lines, each ended by CR LF, each matching its regular expression
    (bytes, matched whole). Named groups are remembered for later lines, later steps and the
    case checks; %name% in a pattern stands for the exact text such a group matched earlier
    (in the same line too).
    A pattern may be an Exact or a Lines object, whose bytes then stand there literally."""

    def __init__(self, *patterns):
        self.patterns = patterns

    def check(self, actual, env):
        lines = split_lines(actual)
        problems = []
        if actual and not actual.endswith(b"\r\n"):
            problems.append("output does not end with CR LF: " + shown(actual[-20:]))
        expanded = self.expanded()
        for i, pattern in enumerate(expanded):
            pattern = substitute(pattern, env)
            if i >= len(lines):
                problems.append(f"line {i + 1} missing, expected /{shown(pattern)}/")
                break
            m = re.fullmatch(pattern, lines[i], re.DOTALL)
            if not m:
                problems.append(f"line {i + 1}: {shown(lines[i])}")
                problems.append(f"   expected /{shown(pattern)}/")
                break
            for k, v in m.groupdict().items():
                if v is not None:
                    env[k] = v
        else:
            if len(lines) > len(expanded):
                problems.append("unexpected further lines:")
                problems += ["  " + shown(l) for l in lines[len(expanded):]]
        if problems:
            problems.append("whole output:")
            problems += ["  " + shown(l) for l in split_lines(actual, keep=True)]
        return problems


    def expanded(self):
        out = []
        for p in self.patterns:
            if isinstance(p, Exact):
                out += [re.escape(l) for l in split_lines(p.data)]
            elif isinstance(p, Lines):
                out += p.expanded()
            else:
                out.append(p.encode("latin-1") if isinstance(p, str) else p)
        return out


def substitute(pattern, env):
    def value(m):
        name = m.group(1).decode()
        if b"(?P<" + m.group(1) + b">" in pattern:
            return b"(?P=" + m.group(1) + b")"
        if name not in env:
            raise Missing(name)
        return re.escape(env[name])
    return re.sub(rb"%([A-Za-z_][A-Za-z0-9_]*)%", value, pattern)


def split_lines(data, keep=False):
    """Lines ended by CR LF; a rest without an ending counts as a last line."""
    parts = data.split(b"\r\n")
    if keep:
        out = [p + b"\r\n" for p in parts[:-1]]
        return out + ([parts[-1]] if parts[-1] else [])
    return parts[:-1] + ([parts[-1]] if parts[-1] else [])


def shown(data):
    """Bytes as readable text, control characters visible (\\r, \\n, \\x07)."""
    return repr(bytes(data))[2:-1]


def byte_diff(expected, actual):
    e = [shown(l) for l in split_lines(expected, keep=True)]
    a = [shown(l) for l in split_lines(actual, keep=True)]
    return [l.rstrip("\n") for l in difflib.unified_diff(e, a, "expected", "actual", lineterm="", n=2)][2:]


ENGINES = ("dosbox", "dosboxx", "freedos")

# FreeDOS runs with other memory managers than the common HIMEMX + JEMM386 NOEMS with DOS=HIGH,UMB
# of the engine "freedos": no memory manager, HIMEMX alone, JEMM386 with EMS, JEMM386 NOEMS with
# UMB missing from the DOS line (raw XMS upper memory), JEMMEX NOEMS.
FREEDOS_VARIANTS = ("freedos_none", "freedos_himemx", "freedos_ems", "freedos_raw", "freedos_jemmex")
# The memory-manager matrix: the variants a case where memory matters runs with besides "freedos".
# A low copy: with every one; an upper copy: with each that has upper memory; one that needs the
# upper memory in DOS's chain (LH, blocks that a probe leaves there): with DOS=UMB.
EVERY_MEMORY = FREEDOS_VARIANTS
UPPER_MEMORY = ("freedos_ems", "freedos_raw", "freedos_jemmex")
DOS_UPPER_MEMORY = ("freedos_ems", "freedos_jemmex")


def lookup_order(engine):
    """Where a value for an engine is looked for: a FreeDOS variant takes the common FreeDOS value
    unless it names its own, and FreeDOS takes DOSBox-X's unless it names its own (the two share
    the most: DOS in the HMA, an upper chain, real scan codes from the host)."""
    if engine in FREEDOS_VARIANTS:
        return (engine, "freedos", "dosboxx")
    if engine == "freedos":
        return ("freedos", "dosboxx")
    return (engine,)


def family(engine):
    """The engine a variant belongs to: freedos_raw runs a case written for freedos."""
    return "freedos" if engine in FREEDOS_VARIANTS else engine


class Engines:
    """A value that differs between the DOSes: Engines(dosbox=..., dosboxx=..., freedos=...), a
    FreeDOS variant such as freedos_raw if it differs there too. FreeDOS takes the DOSBox-X value
    where it is not given, a variant the FreeDOS value. It may stand for a step's command, output
    or exit code, a pattern inside Lines, a setting, or an entry of a case's checks (None there: no
    such check on that engine). Every use says why the DOSes differ, next to it."""

    def __init__(self, **by_engine):
        unknown = set(by_engine) - set(ENGINES) - set(FREEDOS_VARIANTS)
        if unknown or not {"dosbox", "dosboxx"} <= set(by_engine):
            raise CaseError(f"Engines needs {', '.join(ENGINES[:2])}, may have freedos and "
                            f"{', '.join(FREEDOS_VARIANTS)}; got {', '.join(sorted(by_engine))}")
        self.by_engine = by_engine

    def value(self, engine):
        for e in lookup_order(engine):
            if e in self.by_engine:
                return self.by_engine[e]
        raise CaseError(f"no value for {engine}")


class NotHere:
    """In Engines: a step or a check that does not apply on that engine, and why. The case leaves it
    out there, and the runner names it with the reason, so a check that could not fail on that DOS
    is said to be missing rather than counted as passed."""

    def __init__(self, why, what):
        self.why = why
        if isinstance(what, Step):
            self.what = f"step {what.cmd}" + (f" ({what.name})" if what.name else "")
        else:
            self.what = f"check {what.__name__}"


def for_engine(value, engine):
    """The value as one engine sees it: every Engines inside it replaced by that engine's value."""
    if isinstance(value, Engines):
        return for_engine(value.value(engine), engine)
    if isinstance(value, Lines):
        return Lines(*(for_engine(p, engine) for p in value.patterns))
    if isinstance(value, (list, tuple)):
        return type(value)(for_engine(v, engine) for v in value)
    if isinstance(value, dict):
        return {k: for_engine(v, engine) for k, v in value.items()}
    return value


# Keys that a step may type through the emulated keyboard controller, by the emulator's own
# key codes (those of its host key events: letters as upper-case ASCII, space 32, the left Shift,
# Ctrl and Alt 340-342, right Shift 344).
HOST_KEYS = {"a": 65, "b": 66, "q": 81, "space": 32, "lshift": 340, "lctrl": 341, "lalt": 342, "rshift": 344}
# The same keys by the names of QEMU's monitor command sendkey.
QEMU_KEYS = {"a": "a", "b": "b", "q": "q", "space": "spc", "lshift": "shift", "lctrl": "ctrl", "lalt": "alt",
             "rshift": "shift_r"}


class Step:
    """One DOS command. out: an expectation (Exact, Expected, Lines) or None for no check;
    rc: the exit code it must return, or None. name: how checks refer to its output.
    keys: keys typed through the emulated keyboard controller while the command runs, as
    (seconds, key name) pairs, each key pressed and released again 0.1 s later; the seconds count
    from the moment the text keys_after shows on the console (the program's output, redirected
    or not), or from the command's start. DOSBox-X and FreeDOS take them; DOSBox 0.74 cannot.
    mouse: mouse movements as (seconds, dx, dy), counted as the keys are; clicks: (seconds,
    button) pairs, 1 the left button, each pressed and let go 0.1 s later. DOSBox-X takes them
    as host mouse events for its own mouse driver, FreeDOS through QEMU's PS/2 mouse (the monitor's
    mouse_move and mouse_button) for a driver the case loads; DOSBox 0.74 cannot.
    FreeDOS alone, where the batch runs behind CTTY COM1: serial, (seconds, text) typed on COM1's
    terminal, counted as the keys are; screen_at, the seconds (counted so too) at which the text
    screen is read into Results.screens; to, the device or file the command's standard output
    goes to instead of the transcript (its output is then empty)."""

    def __init__(self, cmd, out=None, rc=0, name=None, keys=(), keys_after=None, mouse=(), clicks=(),
                 serial=(), screen_at=None, to=None):
        self.cmd, self.out, self.rc, self.name = cmd, out, rc, name
        self.keys, self.keys_after, self.mouse = tuple(keys), keys_after, tuple(mouse)
        self.clicks = tuple(clicks)
        self.serial, self.screen_at, self.to = tuple(serial), screen_at, to
        for _, key in self.keys:
            if key not in HOST_KEYS:
                raise CaseError(f"unknown host key {key!r}; known: {', '.join(sorted(HOST_KEYS))}")

    def for_engine(self, engine):
        return Step(for_engine(self.cmd, engine), for_engine(self.out, engine),
                    for_engine(self.rc, engine), self.name, self.keys, self.keys_after, self.mouse,
                    self.clicks, self.serial, self.screen_at, self.to)


class Case:
    """steps run in this order in one DOSBox; checks are callables (Results) -> list of problems.
    conf: settings that differ from the defaults, e.g. {"umb": "false"} (FreeDOS takes xms, umb
    and ems as the memory managers it loads: none, HIMEMX alone, JEMM386 with EMS).
    engines: the DOSes the case runs on; a case that needs what only some of them have names them.
    memory: the FreeDOS variants it runs with too, in the test suite (EVERY_MEMORY, UPPER_MEMORY,
    DOS_UPPER_MEMORY), or alone where "freedos" is not among the engines.
    packaged: LUNIVAR.EXE is the one in the FreeDOS package (BIN/LUNIVAR.EXE of LUNIVAR.ZIP
    beside the build's LUNIVAR.EXE), not the build's own, and the package itself lies in the
    folder's package/ for an engine whose DOS installs it."""

    def __init__(self, name, steps, checks=(), conf=None, timeout=20, about="", engines=ENGINES,
                 packaged=False, memory=()):
        self.name, self.steps, self.checks = name, steps, list(checks)
        self.conf = conf or {}
        self.timeout, self.about = timeout, about
        self.engines = tuple(engines)
        self.memory = tuple(memory)
        self.packaged = packaged
        # What for_engine left out as not applying on the engine (NotHere).
        self.not_here = []
        if set(self.engines) - set(ENGINES):
            raise CaseError(f"case {name}: unknown engine in {self.engines}")
        if set(self.memory) - set(FREEDOS_VARIANTS):
            raise CaseError(f"case {name}: unknown FreeDOS variant in {self.memory}")
        if "dosbox" in self.engines and any(isinstance(s, Step) and (s.keys or s.mouse or s.clicks)
                                            for s in steps):
            raise CaseError(f"case {name}: DOSBox 0.74 cannot type keys or move a mouse from the host")
        if set(self.engines) - {"freedos"} and any(
                isinstance(s, Step) and (s.serial or s.screen_at is not None or s.to) for s in steps):
            raise CaseError(f"case {name}: only FreeDOS has a serial console, a screen to read and a step's own redirection")

    def runs_on(self, engine):
        return family(engine) in self.engines or engine in self.memory

    def runs(self):
        """The engines of its ctest entries: e2e.ENGINE.NAME."""
        return self.engines + self.memory

    def for_engine(self, engine):
        """The case with every value that differs between the DOSes taken for this one."""
        if not self.runs_on(engine):
            raise CaseError(f"case {self.name} runs only on {', '.join(self.engines)}")
        not_here = []

        def applies(value):
            if isinstance(value, NotHere):
                not_here.append(value)
                return False
            return value is not None
        steps = [s.for_engine(engine) for s in for_engine(self.steps, engine) if applies(s)]
        checks = [c for c in for_engine(self.checks, engine) if applies(c)]
        case = Case(self.name, steps, checks, for_engine(self.conf, engine), self.timeout, self.about,
                    self.engines, self.packaged, self.memory)
        case.not_here = not_here
        return case


# The upper-memory link and the allocation strategy, as LINK.COM prints them: every engine starts
# with the link off and first fit.
LINK_AT_START = "link 00 strategy 0000"
# FreeDOS's shell turns the link on for LH and leaves it on when the program has ended (measured
# with LH LINK.COM, then LINK.COM): after an LH, every later run finds it on.
LINK_AFTER_LH = "link 01 strategy 0000"


def runs_lunivar(cmd):
    words = cmd.upper().split()
    if words and words[0] in ("LH", "LOADHIGH"):
        words = words[1:]
    return bool(words) and words[0] in ("LUNIVAR", "LUNIVAR.EXE")


def loads_high(cmd):
    words = cmd.upper().split()
    return bool(words) and words[0] in ("LH", "LOADHIGH")


def with_link_checks(case, engine=None):
    """The case with LINK.COM before its first step and after every run of LUNIVAR: the link and
    the strategy are settings of the whole DOS, which every run must leave as it found them."""
    steps = [Step("LINK", out=Lines(LINK_AT_START), name="the link as found")]
    link = LINK_AT_START
    for step in case.steps:
        steps.append(step)
        if engine is not None and family(engine) == "freedos" and loads_high(step.cmd):
            link = LINK_AFTER_LH
        if runs_lunivar(step.cmd):
            steps.append(Step("LINK", out=Lines(link), name=f"the link after {step.cmd}"))
    linked = Case(case.name, steps, case.checks, case.conf, case.timeout, case.about, case.engines,
                  case.packaged)
    linked.not_here = case.not_here
    return linked


class Results:
    """What the run left: outputs and exit codes by step name, and the captured values."""

    def __init__(self, case):
        self.case = case
        self.outputs = {}
        self.codes = {}
        self.env = {}
        self.screens = {}   # step name: the text screen's rows at its screen_at

    def out(self, name):
        if name not in self.outputs:
            raise CaseError(f"no step named {name}")
        return self.outputs[name]


# What the probes print, read back into numbers.

def parse_crtc(out):
    """CRTC.COM: "07=1F 10=9C 11=8E 17=A3" -> {0x07: 0x1F, ...}"""
    m = re.fullmatch(rb"07=(..) 10=(..) 11=(..) 17=(..)\r\n", out)
    if not m:
        raise ValueError("not a CRTC line: " + shown(out))
    return dict(zip((0x07, 0x10, 0x11, 0x17), (int(g, 16) for g in m.groups())))


def parse_vectors(out):
    """VECT.COM: "09=F000:E987 1C=F000:1260" -> {0x09: (seg, off), 0x1C: (seg, off)}"""
    m = re.fullmatch(rb"09=(....):(....) 1C=(....):(....)\r\n", out)
    if not m:
        raise ValueError("not a VECT line: " + shown(out))
    v = [int(g, 16) for g in m.groups()]
    return {0x09: (v[0], v[1]), 0x1C: (v[2], v[3])}


def parse_mcb_chain(out):
    """MCB.COM: one "SSSS S OOOO ZZZZ [name]" line per block -> [(seg, sig, owner, size, name)]"""
    chain = []
    for line in split_lines(out):
        if line == b"no upper-memory link":
            continue    # MCB U where DOS keeps no upper memory: the low chain is all there is
        m = re.fullmatch(rb"(....) ([MZ]) (....) (....)(?: (.*))?", line)
        if not m:
            raise ValueError("not a memory control block line: " + shown(line))
        seg, sig, owner, size, name = m.groups()
        chain.append((int(seg, 16), sig.decode(), int(owner, 16), int(size, 16), (name or b"").decode("latin-1")))
    return chain


def merged_free_blocks(chain):
    """The chain with each run of adjacent free blocks taken as one block: DOS joins them only
    when it next allocates, so a chain after an unload can list as two what was one before.
    The name of a free block is whatever its last owner left there, so it is dropped."""
    out = []
    for seg, sig, owner, size, name in chain:
        if owner == 0:
            name = ""
            if out and out[-1][2] == 0 and out[-1][0] + out[-1][3] + 1 == seg:
                prev = out.pop()
                seg, size = prev[0], prev[3] + 1 + size
        out.append((seg, sig, owner, size, name))
    return out


def parse_alloc(out):
    """ALLOC.COM: "allocated n at SSSS" -> (segment, paragraphs)"""
    m = re.fullmatch(rb"allocated (\d+) at (....)\r\n", out)
    if not m:
        raise ValueError("the allocation failed: " + shown(out))
    return int(m.group(2), 16), int(m.group(1))


# Checks over several steps: each takes the Results and returns a list of problems.

def checked(fn):
    """A probe line that cannot be read, or a value that a failed step did not capture, is
    reported as a problem of the run, not as a crash of the runner."""
    def run(results):
        try:
            return fn(results)
        except ValueError as e:
            return [f"{fn.__name__}: {e}"]
        except (KeyError, Missing) as e:
            return [f"{fn.__name__}: not checked, no step captured {e}"]
    run.__name__ = fn.__name__
    return run


def same_output(a, b, what):
    @checked
    def same_output(r):
        if r.out(a) == r.out(b):
            return []
        return [f"{what}: {b} differs from {a} (- {a}, + {b}):"] + byte_diff(r.out(a), r.out(b))
    return same_output


def display_suspended(before, after):
    """The suspend method leaves 10h = FFh, 07h with both retrace start high bits (2, 7) added,
    11h with its old bits 4-7 and retrace end 0, and 17h untouched."""
    @checked
    def display_suspended(r):
        b, a = parse_crtc(r.out(before)), parse_crtc(r.out(after))
        want = {0x07: b[0x07] | 0x84, 0x10: 0xFF, 0x11: b[0x11] & 0xF0, 0x17: b[0x17]}
        if a == want:
            return []
        return [f"display not suspended at {after}: CRTC {fmt_regs(a)}, expected {fmt_regs(want)}"
                f" (from {fmt_regs(b)} at {before})"]
    return display_suspended


def syncs_off(before, after):
    """The off method clears only bit 7 of 17h (both sync outputs); 07h, 10h, 11h untouched."""
    @checked
    def syncs_off(r):
        b, a = parse_crtc(r.out(before)), parse_crtc(r.out(after))
        want = {**b, 0x17: b[0x17] & 0x7F}
        if a == want:
            return []
        return [f"syncs not off at {after}: CRTC {fmt_regs(a)}, expected {fmt_regs(want)}"
                f" (from {fmt_regs(b)} at {before})"]
    return syncs_off


def fmt_regs(regs):
    return " ".join(f"{k:02X}={v:02X}" for k, v in sorted(regs.items()))


def vectors_into_copy(vect, segment_var):
    """Both vectors lead to the copy's handlers: its image is at found + 5, offset 0."""
    @checked
    def vectors_into_copy(r):
        v = parse_vectors(r.out(vect))
        seg = int(r.env[segment_var], 16) + 5
        want = {0x09: (seg, image_offset("KeyboardHandler")), 0x1C: (seg, image_offset("TimerHandler"))}
        if v == want:
            return []
        return [f"vectors at {vect}: {fmt_vectors(v)}, expected {fmt_vectors(want)}"]
    return vectors_into_copy


def fmt_vectors(v):
    return " ".join(f"{n:02X}={s:04X}:{o:04X}" for n, (s, o) in sorted(v.items()))


def same_memory_chain(before, after):
    @checked
    def same_memory_chain(r):
        b, a = merged_free_blocks(parse_mcb_chain(r.out(before))), merged_free_blocks(parse_mcb_chain(r.out(after)))
        if a == b:
            return []
        fmt = lambda c: [f"{s:04X} {g} {o:04X} {z:04X} {n}".rstrip() for s, g, o, z, n in c]
        diff = difflib.unified_diff(fmt(b), fmt(a), before, after, lineterm="", n=10)
        return [f"memory chain at {after} is not the one at {before} (free neighbours joined):"] + list(diff)[2:]
    return same_memory_chain


def allocation_outside_copy(alloc, segment_var, paragraphs=32):
    """A program that allocates after the installation must not be given the resident block."""
    @checked
    def allocation_outside_copy(r):
        seg, size = parse_alloc(r.out(alloc))
        copy = int(r.env[segment_var], 16)
        # Each block begins with its control block in the paragraph in front of it.
        if seg + size <= copy - 1 or copy + paragraphs <= seg - 1:
            return []
        return [f"{alloc} was given {size} paragraphs at {seg:04X}, inside the resident block "
                f"{copy:04X} ({paragraphs} paragraphs)"]
    return allocation_outside_copy


def parse_xms_umb(out):
    """XMSUMB.COM: "umb SSSS size NNNN" -> (segment, paragraphs); "umb error BB largest NNNN" or
    "no XMS" -> None: nothing was granted."""
    m = re.fullmatch(rb"umb (....) size (....)\r\n", out)
    if m:
        return int(m.group(1), 16), int(m.group(2), 16)
    if re.fullmatch(rb"(umb error .. largest ....|no XMS)\r\n", out):
        return None
    raise ValueError("not an XMSUMB line: " + shown(out))


def xms_outside_copy(step, segment_var, bytes_var="bytes"):
    """An XMS upper block asked for after the installation must not be the copy's: a raw XMS
    block has no control block that DOS could check, only the driver knows it is taken."""
    @checked
    def xms_outside_copy(r):
        got = parse_xms_umb(r.out(step))
        if got is None:
            # No block at all shows nothing of where the copy is; where XMS cannot grant one the
            # check does not apply (NotHere), where it can the answer is a fault of its own.
            return [f"{step}: XMS granted no block after the installation: {shown(r.out(step))}"]
        seg, size = got
        copy = int(r.env[segment_var], 16)
        paragraphs = int(r.env[bytes_var]) // 16
        if seg + size <= copy or copy + paragraphs <= seg:
            return []
        return [f"{step} was granted {size:04X} paragraphs at {seg:04X}, inside the copy's block "
                f"{copy:04X} ({paragraphs:04X} paragraphs)"]
    return xms_outside_copy


def same_xms_block(a, b, what):
    """XMSUMB gave the same block at a and at b: the block it grants at a is where the copy's would
    be, so the same grant at b shows the copy's block given back (or never taken). Both must be
    grants: two refusals show nothing."""
    @checked
    def same_xms_block(r):
        ga, gb = parse_xms_umb(r.out(a)), parse_xms_umb(r.out(b))
        if ga is None:
            return [f"{what}: XMS granted no block at {a}, so {b} can show nothing: {shown(r.out(a))}"]
        if ga == gb:
            return []
        return [f"{what}: {b} differs from {a}: {shown(r.out(b))}, expected {shown(r.out(a))}"]
    return same_xms_block


def parse_watch(out):
    """WATCH.COM alone: "watch ended, ticks T, dark D from F to L, key at K, lit at B" -> dict,
    ended True or False (still running), the rest numbers (ticks from the watch's start, 0: never)."""
    m = re.fullmatch(rb"watch (ended|running), ticks (\d+), dark (\d+) from (\d+) to (\d+), key at (\d+), "
                     rb"lit at (\d+)\r\n", out)
    if not m:
        raise ValueError("not a WATCH line: " + shown(out))
    w = dict(zip(("ticks", "dark", "first", "last", "key", "lit"), map(int, m.groups()[1:])))
    w["ended"] = m.group(1) == b"ended"
    return w


def held_until_key(watch, within=2):
    """What WATCH saw around a wait for a key: the display dark for whole ticks before the key, still
    dark at the key's tick (the wait held until the key came), lit again within `within` ticks
    after it, and nothing lit in between."""
    @checked
    def held_until_key(r):
        w = parse_watch(r.out(watch))
        seen = (f"{watch}: dark {w['dark']} ticks from {w['first']} to {w['last']}, key at {w['key']}, "
                f"lit at {w['lit']}, {w['ticks']} ticks watched")
        if w["dark"] == 0:
            return [f"{seen}; the display was never dark at a tick: not switched off, or not waiting"]
        if not w["ended"]:
            return [f"{seen}; the watch had not ended: no key came, or the display never came back"]
        if w["key"] == 0:
            return [f"{seen}; no key came while the display was dark"]
        if w["last"] < w["key"]:
            return [f"{seen}; the display came back before the key: the wait did not hold"]
        if w["dark"] != w["last"] - w["first"] + 1:
            return [f"{seen}; the display was lit at ticks between"]
        if not w["key"] < w["lit"] <= w["key"] + within:
            return [f"{seen}; expected the picture back within {within} ticks of the key"]
        return []
    return held_until_key


def woken(watch, least_dark):
    """What WATCH (with no key of its own) saw of a dark display that something other than a key
    wakes: dark for at least `least_dark` ticks in one stretch, then lit again before the watch
    ended."""
    @checked
    def woken(r):
        w = parse_watch(r.out(watch))
        seen = f"{watch}: dark {w['dark']} ticks from {w['first']} to {w['last']}, lit at {w['lit']}"
        if w["dark"] < least_dark:
            return [f"{seen}; expected the display dark for at least {least_dark} ticks first"]
        if w["dark"] != w["last"] - w["first"] + 1:
            return [f"{seen}; the display was lit at ticks between"]
        if not w["ended"] or w["lit"] != w["last"] + 1:
            return [f"{seen}; the picture did not come back within {w['ticks']} ticks"]
        return []
    return woken
