#!/usr/bin/env python3
"""The simulated PC that make run starts, driven through a pipe as a user's pasted or piped
input drives it: every key arrives, the machine has upper memory, the prompt's commands answer,
status lines stand where they happened, and the end of the input switches the PC off."""

import argparse
import os
import struct
import subprocess
import sys

# The program's fixed texts, as the e2e cases compare them.
EXPECTED_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e", "expected")


def screen_lines(name):
    """A fixed text as the screen shows it: the help's cleared key prompt leaves an empty line."""
    with open(os.path.join(EXPECTED_DIR, name), "rb") as f:
        text = f.read().decode("ascii")
    lines = text.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    return ["" if line.endswith("\r") else line.rstrip() for line in lines]


BANNER = [line for line in screen_lines("banner.txt") if line]
HEADER = "[the simulated PC: MS-DOS 6.22, HIMEM + EMM386, DOS=UMB; help lists what it takes, exit switches it off]"
# Without arguments the PC starts at the prompt, so the script's first letter reaches it.
START = [HEADER, "[try lunivar (its help), lunivar t30s (dark after 30 s with no key), help, exit]"]

# 60 characters, typed in one go: the time at its very end is the one the copy gets.
LONG_LINE = "lunivar t20 umb klr nobeep umb klr nobeep umb klr nobeep t25"

# The script a new user types: the long line first, then what the guide suggests, the help's
# key among it.
SCRIPT = "\n".join([
    LONG_LINE,
    "mem",
    "help",
    "lunivar",
    "",
    "lunivar now",
    "",
    "lunivar unload",
    "mem /d",
    "exit",
    "mem",
]) + "\n"

SESSION = START + [
    "C:\\>" + LONG_LINE,
    "",
] + BANNER + [
    "",
    "Power Saving will be activated after 25 minutes with no keypress",
    "Installing Lunivar in Upper Memory Block (DOS Segment C801, 512 Bytes)",
    "",
    "C:\\>mem",
    "",
    "Memory Type        Total   =    Used   +    Free",
    "----------------  -------     -------     -------",
    "Conventional         640K         12K        628K",
    "Upper                 96K          1K         95K",
    "----------------  -------     -------     -------",
    "Total                736K         13K        723K",
    "",
    "  Name        Conventional           Upper",
    "  --------  ----------------   ----------------",
    "  DOS          8,208    (8K)          0    (0K)",
    "  COMMAND      4,368    (4K)          0    (0K)",
    "  Lunivar          0    (0K)        528    (1K)",
    "  Free       642,784  (628K)     97,776   (95K)",
    "",
    "{largest}",
    "Largest free upper memory block       64K (65,520 bytes)",
    "",
    "C:\\>help",
    "What this simulated PC takes at its prompt:",
    "  lunivar [arguments]  run LUNIVAR.EXE in this PC (without arguments: its help)",
    "  mem                  memory in use and free, and the programs in it",
    "  mem /d               the memory control blocks one by one",
    "  PATH.COM [args]      run another DOS program from the host's files",
    "  help                 this list",
    "  exit                 switch the PC off (also Ctrl-D, or the end of the input)",
    "Keys go to the PC as typed (Ctrl-C is Ctrl-Break, Ctrl-\\ leaves at once); a",
    "program waiting for a key takes the next one. Lines in [ ] say what the",
    "monitor and the speaker do.",
    "",
    "C:\\>lunivar",
    "",
] + BANNER + screen_lines("introduction.txt") + screen_lines("help.txt") + [
    "",
    "C:\\>lunivar now",
    "",
] + BANNER + [
    "[monitor: suspend (no vertical sync)]",
    "[monitor: on]",
    "",
    "C:\\>lunivar unload",
    "",
] + BANNER + [
    "Program found in memory segment C801",
    "Program unloaded from memory",
    "",
    "C:\\>mem /d",
    "",
    "  MCB   Owner  Paragraphs     Bytes  Name      Type",
    "  ----  -----  ----------  --------  --------  ------------------",
    "  0100 M 0008       00FF     4,080  SD        DOS",
    "  0200 M 0201       00FF     4,080  COMMAND   program",
    "  0300 M 0201       0010       256  COMMAND   environment",
    "  0311 M 0000       0005        80            free",
    "{program}",
    "{rest}",
    "  9FFF M 0008       2800   163,840  SC        DOS, link to upper memory",
    "  C800 M 0000       0020       512            free",
    "  C821 M 0000       07DE    32,224            free",
    "  D000 M 0008       0FFF    65,520  SC        DOS, not memory for programs",
    "  E000 Z 0000       0FFF    65,520            free",
    "",
    "C:\\>exit",
    "",
    "[the simulated PC is switched off]",
]

# The input ends while LUNIVAR now waits for its key: the PC goes off with the display dark,
# and nothing of the simulator's own workings shows.
ENDS_AT_KEY_WAIT = [
    HEADER,
    "",
] + BANNER + [
    "[monitor: suspend (no vertical sync)]",
    "",
    "[the simulated PC is switched off]",
]


# A copy in a raw XMS block (FreeDOS, JEMM386 without DOS=UMB) is in no DOS chain: mem shows the
# driver's upper memory and the block in use, and the block free again after an unload.
XMS_SESSION = [
    "C:\\>mem",
    "",
    "Memory Type        Total   =    Used   +    Free",
    "----------------  -------     -------     -------",
    "Conventional         639K         12K        627K",
    "Upper (XMS)          108K          2K        106K",
    "----------------  -------     -------     -------",
    "Total                747K         14K        733K",
    "",
    "  Name        Conventional           Upper",
    "  --------  ----------------   ----------------",
    "  DOS          8,192    (8K)          0    (0K)",
    "  COMMAND      4,368    (4K)          0    (0K)",
    "  XMS CD08         0    (0K)      2,048    (2K)",
    "  Free       641,776  (627K)    108,416  (106K)",
    "",
    "{largest}",
    "Largest free upper memory block      106K (108,416 bytes)",
    "",
    "C:\\>lunivar unload",
    "",
] + BANNER + [
    "Program found in memory segment CD08",
    "Program unloaded from memory",
    "",
    "C:\\>mem",
    "",
    "Memory Type        Total   =    Used   +    Free",
    "----------------  -------     -------     -------",
    "Conventional         639K         12K        627K",
    "Upper (XMS)          108K          0K        108K",
    "----------------  -------     -------     -------",
    "Total                747K         12K        735K",
    "",
    "  Name        Conventional           Upper",
    "  --------  ----------------   ----------------",
    "  DOS          8,192    (8K)          0    (0K)",
    "  COMMAND      4,368    (4K)          0    (0K)",
    "  Free       641,776  (627K)    110,464  (108K)",
    "",
    "{largest}",
    "Largest free upper memory block      106K (108,416 bytes)",  # this driver never joins blocks again
    "",
    "C:\\>",
    "[the simulated PC is switched off]",
]


def grouped(n):
    return "{:,}".format(n)


def after_the_program(expected, exe, chain_end):
    """The lines that depend on the size of LUNIVAR.EXE: the low memory it took, free again
    after its run (DOS gives an MZ program its load module and the header's minimum), and the
    free rest of conventional memory behind it, up to `chain_end`."""
    with open(exe, "rb") as f:
        cblp, pages, _, header, minimum = struct.unpack_from("<HHHHH", f.read(12), 2)
    module = pages * 512 - ((512 - cblp) if cblp else 0) - header * 16
    program = 0x10 + (module + 15) // 16 + minimum
    rest_at = 0x317 + 1 + program
    rest = chain_end - rest_at - 1
    lines = {
        "{largest}": "Largest executable program size   %7s (%s bytes)" % ("%dK" % ((rest * 16 + 512) // 1024),
                                                                        grouped(rest * 16)),
        "{program}": "  0317 M 0000       %04X  %8s            free" % (program, grouped(program * 16)),
        "{rest}": "  %04X Z 0000       %04X  %8s            free" % (rest_at, rest, grouped(rest * 16)),
    }
    return [lines.get(line, line) for line in expected]


def run(pcsim, args, stdin):
    return subprocess.run([pcsim] + args, input=stdin.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


def compare(what, got, expected):
    lines = got.decode("latin-1").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if lines == expected:
        return []
    problems = [what + ": the screen differs"]
    for i in range(max(len(lines), len(expected))):
        g = lines[i] if i < len(lines) else "<missing>"
        e = expected[i] if i < len(expected) else "<missing>"
        if g != e:
            problems.append("  line %d: got      %r" % (i + 1, g))
            problems.append("  line %d: expected %r" % (i + 1, e))
    return problems


def case_session(pcsim, exe):
    r = run(pcsim, [exe], SCRIPT)
    problems = compare("piped session", r.stdout, after_the_program(SESSION, exe, 0x9FFF))
    if r.returncode != 0:
        problems.append("piped session: exit code %d" % r.returncode)
    return problems


def case_key_wait(pcsim, exe):
    r = run(pcsim, [exe, "now"], "")
    return compare("input ending at a key wait", r.stdout, ENDS_AT_KEY_WAIT)


def case_mem_xms(pcsim, exe):
    r = run(pcsim, ["--profile", "jemm386", exe, "t15", "umb"], "mem\nlunivar unload\nmem\n")
    lines = r.stdout.decode("latin-1").split("\n")
    first = next((i for i, line in enumerate(lines) if line.startswith("C:\\>")), len(lines))
    return compare("mem beside raw XMS memory", "\n".join(lines[first:]).encode("latin-1"),
                   after_the_program(XMS_SESSION, exe, 0x9FC0))


# The machines, once listed for PROFILE=help and once as the answer to a name that is none.
PROFILES = ["dos622", "plain", "xmsonly", "emm386raw", "himem", "dos401", "dos211", "dos1", "dosbox",
            "windows31", "jemm386", "jemm386umb", "xtkeyboard"]


def listed_names(text):
    lines = text.decode().split("\n")
    return [line.split()[0] for line in lines if line.startswith("  ")]


def case_profiles(pcsim, exe):
    problems = []
    listing = run(pcsim, ["--profile", "help"], "")
    if listing.returncode != 0 or listed_names(listing.stdout) != PROFILES:
        problems.append("PROFILE=help: exit code %d, listed %r" % (listing.returncode, listed_names(listing.stdout)))
    if b"dos622      MS-DOS 6.22, HIMEM + EMM386, DOS=UMB (the default)" not in listing.stdout:
        problems.append("PROFILE=help does not name dos622 the default:\n" + listing.stdout.decode())
    bad = run(pcsim, ["--profile", "dos623", exe], "exit\n")
    if (bad.returncode != 2 or not bad.stderr.startswith(b'pcsim: there is no machine named "dos623"\n')
            or listed_names(bad.stderr) != PROFILES or bad.stdout):
        problems.append("a bad name: exit code %d, stdout %r, stderr %r" % (bad.returncode, bad.stdout, bad.stderr))
    # Each machine by its name: the header line says which one runs.
    for name in PROFILES:
        r = run(pcsim, ["--profile", name, exe, "t15"], "exit\n")
        first = r.stdout.split(b"\n")[0]
        if r.returncode != 0 or not first.startswith(b"[the simulated PC: "):
            problems.append("--profile %s: exit code %d, first line %r" % (name, r.returncode, first))
    return problems


CASES = {"session": case_session, "key_wait": case_key_wait, "mem_xms": case_mem_xms, "profiles": case_profiles}


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--pcsim", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    a = ap.parse_args()
    problems = CASES[a.case](a.pcsim, a.exe)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
