"""The FreeDOS engine of the e2e runner: the FreeDOS kernel and shell with real memory managers
(HIMEMX, JEMM386, JEMMEX) on QEMU's PC with SeaBIOS, booted headless from a copy of the kit's
floppy that holds the case's files.

The case's commands go into AUTOEXEC.BAT behind CTTY COM1, so the shell talks to the first
serial port. Each step's standard output goes to COM2, a second serial port that QEMU writes into
a file, between marks that the batch writes there too: a program that stays resident keeps a
redirected file open and its directory entry may never be written, a device has no such entry.
The runner cuts that transcript into the O<n>.TXT and E<n>.TXT files the DOSBox runs leave, and
copies the floppy's files back with mtools into the folder's A/ for a look after a failure.

The kit (the floppy image, KERNEL.SYS, COMMAND.COM, the memory managers and QEXIT.COM, which
ends QEMU through its isa-debug-exit port) is read from ../shared/realdos beside the checkout, or
from the folder that LUNIVAR_REALDOS names.

With the setting disk=true the PC also has a hard disk C: laid out as FreeDOS's installer leaves
it: the shell, the memory managers and the package installer (the kit's FDINST16) in C:\FDOS\BIN,
C:\TEMP, and the case's steps in C:\FDAUTO.BAT, which sets the variables an installation's own
FDAUTO.BAT sets. The kernel still boots from the floppy and reads FDCONFIG.SYS there: the case's
fdconfig lines (a boot menu) or the memory managers of its configuration, then the shell line of
an installation. The package that the runner puts beside the case (package/LUNIVAR.ZIP) goes to
C:\LUNIVAR.ZIP.
"""

import os
import shutil
import socket
import subprocess
import time

import engine
from casekit import QEMU_KEYS, CaseError
from engine import Engine, Run, plain_command, write

HERE = os.path.dirname(os.path.abspath(__file__))
KIT_VARIABLE = "LUNIVAR_REALDOS"
DEFAULT_KIT = os.path.normpath(os.path.join(HERE, "..", "..", "shared", "realdos"))
KIT_FILES = ("bin/freedos-base-1440k.img", "bin/KERNEL.SYS", "bin/COMMAND.COM", "bin/HIMEMX.EXE",
             "bin/JEMM386.EXE", "bin/JEMMEX.EXE", "tools/QEXIT.COM")
STEP_MARK, RC_MARK, END_MARK = engine.STEP_MARK.encode(), b"e2e-rc", engine.END_MARK.encode()

# The memory managers of each configuration, as CONFIG.SYS lines.
MEMORY = {
    "none": [],
    "himemx": ["DEVICE=A:\\FDOS\\HIMEMX.EXE", "DOS=HIGH"],
    "jemm386": ["DEVICE=A:\\FDOS\\HIMEMX.EXE", "DEVICE=A:\\FDOS\\JEMM386.EXE NOEMS", "DOS=HIGH,UMB"],
    "ems": ["DEVICE=A:\\FDOS\\HIMEMX.EXE", "DEVICE=A:\\FDOS\\JEMM386.EXE", "DOS=HIGH,UMB"],
    # Without UMB in the DOS line DOS keeps no upper chain: JEMM386 hands its upper memory out
    # through XMS function 10h, in 2 KB units with no control block in front.
    "raw": ["DEVICE=A:\\FDOS\\HIMEMX.EXE", "DEVICE=A:\\FDOS\\JEMM386.EXE NOEMS", "DOS=HIGH"],
    "jemmex": ["DEVICE=A:\\FDOS\\JEMMEX.EXE NOEMS", "DOS=HIGH,UMB"],
}
# The hard disk of disk=true: 130 cylinders of 16 heads and 63 sectors, one FAT16 partition from
# sector 63, as the kit's notes measured FDINST16 on it.
DISK_CHS = (130, 16, 63)
DISK_BINS = ("bin/COMMAND.COM", "bin/HIMEMX.EXE", "bin/JEMM386.EXE", "bin/JEMMEX.EXE", "tools/FDINST16.EXE")
# What an installation's FDAUTO.BAT sets before anything else runs (FDINST16 reads its empty
# configuration file from a variable of its own, where FreeDOS's FDINST has one beside it).
INSTALLED_ENVIRONMENT = ["SET DOSDIR=C:\\FDOS", "SET TEMP=C:\\TEMP", "SET FDNPKG16.CFG=C:\\FDOS\\FDNPKG16.CFG",
                         "SET PATH=C:\\FDOS\\BIN"]
INSTALLED_SHELL = "SHELL=C:\\FDOS\\BIN\\COMMAND.COM C:\\FDOS\\BIN /E:1024 /P=C:\\FDAUTO.BAT"

# Booting, copying the image and reading it back, on top of the case's own time limit.
BOOT_SECONDS = 20
KEY_HOLD_MS = 100


def kit_folder():
    return os.environ.get(KIT_VARIABLE) or DEFAULT_KIT


def memory_of(s):
    """The configuration that a case's settings ask for: xms=false no memory manager at all,
    umb=false XMS without upper memory, ems=true JEMM386 with its page frame."""
    if s.get("memory"):
        return s["memory"]
    if s["xms"] == "false":
        return "none"
    if s["umb"] == "false":
        return "himemx"
    return "ems" if s["ems"] == "true" else "jemm386"


def config_sys(memory):
    lines = ["SWITCHES=/N /F"] + MEMORY[memory] + [
        "FILES=20", "BUFFERS=20", "LASTDRIVE=Z",
        "SHELL=A:\\COMMAND.COM A:\\ /E:1024 /P=A:\\AUTOEXEC.BAT"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def fdconfig_sys(lines):
    """The FDCONFIG.SYS of an installed FreeDOS: the given lines, then its shell on C:."""
    return ("\r\n".join(list(lines) + ["FILES=20", "BUFFERS=20", INSTALLED_SHELL]) + "\r\n").encode("ascii")


def autoexec(case, installed=False):
    lines = ["@ECHO OFF", "CTTY COM1"] + (INSTALLED_ENVIRONMENT if installed else [])
    for i, step in enumerate(case.steps, 1):
        # No % either: FreeCOM expands it in AUTOEXEC.BAT.
        cmd = plain_command(i, step.cmd, "<>|%\r\n")
        lines.append(f"ECHO {STEP_MARK.decode()} {i}> COM2")
        lines.append(f"{cmd} > {step.to or 'COM2'}")
        # FreeCOM's ERRORLEVEL variable: the exit code as the shell got it, in one line.
        lines.append(f"ECHO {RC_MARK.decode()} {i} %ERRORLEVEL%> COM2")
    lines += [f"ECHO {END_MARK.decode()}> COM2", "A:\\FDOS\\QEXIT.COM"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def split_transcript(data, folder):
    """Cuts COM2's transcript into O<n>.TXT (what step n wrote) and E<n>.TXT (its exit code) for
    every step that finished; a step that began and did not end leaves its output so far."""
    pos, n = 0, 1
    while True:
        mark = STEP_MARK + b" %d\r\n" % n
        start = data.find(mark, pos)
        if start < 0:
            return
        start += len(mark)
        rc = data.find(RC_MARK + b" %d " % n, start)
        if rc < 0:
            write(folder, f"O{n}.TXT", data[start:])
            return
        end = data.find(b"\r\n", rc)
        if end < 0:
            write(folder, f"O{n}.TXT", data[start:rc])
            return
        write(folder, f"O{n}.TXT", data[start:rc])
        write(folder, f"E{n}.TXT", data[rc + len(RC_MARK) + len(b" %d " % n) - 1:end].strip() + b"\r\n")
        pos, n = end, n + 1


def screen_text(data):
    """The text screen (80x25 character and attribute pairs at B8000h) as lines, blanks cut."""
    rows = []
    for r in range(25):
        row = data[r * 160:(r + 1) * 160:2]
        rows.append("".join(chr(c) if 32 <= c < 127 else " " for c in row).rstrip())
    while rows and not rows[-1]:
        rows.pop()
    return rows


class Monitor:
    """QEMU's human monitor on a Unix socket: commands go in, its answers are read and dropped."""

    def __init__(self, path):
        self.path, self.sock = path, None

    def send(self, command):
        self.connect()
        self.sock.sendall((command + "\n").encode())

    def connect(self):
        if self.sock is None:
            self.sock = socket.socket(socket.AF_UNIX)
            self.sock.settimeout(5)
            for _ in range(50):
                try:
                    self.sock.connect(self.path)
                    break
                except OSError:
                    time.sleep(0.1)
            else:
                raise OSError(f"no QEMU monitor at {self.path}")

    def drain(self):
        if self.sock is None:
            return
        self.sock.setblocking(False)
        try:
            while self.sock.recv(4096):
                pass
        except OSError:
            pass
        self.sock.settimeout(5)

    def close(self):
        if self.sock is not None:
            self.sock.close()


class Terminal(Monitor):
    """The serial terminal on COM1's socket: bytes go in as typed, what the shell sends is
    dropped (QEMU logs it)."""

    def send(self, data):
        self.connect()
        self.sock.sendall(data)


class FreeDos(Engine):
    """FreeDOS in QEMU; `memory` is the CONFIG.SYS's memory managers (None: as the case's
    settings ask, the common HIMEMX + JEMM386 NOEMS with DOS=HIGH,UMB by default)."""

    title, log = "FreeDOS", "qemu.log"
    # The DOSBoxes' settings that mean something here; machine and cycles only as QEMU has them.
    defaults = {"memsize": "16", "xms": "true", "ems": "false", "umb": "true",
                "machine": "svga_s3", "cycles": "max", "disk": "false", "fdconfig": ""}

    def __init__(self, name="freedos", memory=None):
        self.name, self.memory = name, memory
        if memory:
            self.title = f"FreeDOS ({memory})"

    def missing(self):
        kit = kit_folder()
        absent = [f for f in KIT_FILES if not os.path.isfile(os.path.join(kit, f))]
        if absent:
            return (f"the FreeDOS kit is not in {kit} (no {absent[0]}): put it there, or name its "
                    f"folder in {KIT_VARIABLE}")
        for tool in ("qemu-system-i386", "mcopy", "mmd", "mdel"):
            if shutil.which(tool) is None:
                return f"{tool} is not installed (scripts/setup.sh installs qemu-system-x86 and mtools)"
        return None

    def setup(self, folder, case, settings):
        s = dict(settings)
        if (s["machine"], s["cycles"]) != ("svga_s3", "max"):
            raise CaseError("FreeDOS runs on QEMU's VGA at full speed: no machine or cycles setting")
        if self.memory:
            s["memory"] = self.memory
        memory = memory_of(s)
        if memory not in MEMORY:
            raise CaseError(f"unknown FreeDOS memory configuration {memory}")
        if s["disk"] == "true":
            # The boot menu's lines, one a line, or the configuration's memory managers.
            lines = s["fdconfig"].splitlines() or MEMORY[memory]
            write(folder, "FDCONFIG.SYS", fdconfig_sys(lines))
            os.makedirs(os.path.join(folder, "disk"), exist_ok=True)
            write(os.path.join(folder, "disk"), "FDAUTO.BAT", autoexec(case, installed=True))
        elif s["fdconfig"]:
            raise CaseError("fdconfig is the FDCONFIG.SYS of an installation: it needs disk=true")
        else:
            write(folder, "CONFIG.SYS", config_sys(memory))
            write(folder, "AUTOEXEC.BAT", autoexec(case))
        write(folder, "memsize", s["memsize"].encode())
        self.keys = self.key_plan(case, folder)
        self.serial_input = any(step.serial for step in case.steps)

    def key_plan(self, case, folder):
        """Per step: the text to wait for, and (seconds, command) for its keys, mouse, screen
        and serial input: a monitor command, or bytes for COM1."""
        keys = {}
        for i, step in enumerate(case.steps, 1):
            commands = [(after, f"sendkey {QEMU_KEYS[k]} {KEY_HOLD_MS}") for after, k in step.keys]
            commands += [(after, f"mouse_move {dx} {dy}") for after, dx, dy in step.mouse]
            commands += [(after, text.encode("ascii")) for after, text in step.serial]
            if step.screen_at is not None:
                shot = os.path.join(folder, f"S{i}.BIN")
                commands.append((step.screen_at, f"pmemsave 0xb8000 4000 \"{shot}\""))
            # QEMU's buttons are a mask, 1 the left one: pressed, then all let go.
            for after, button in step.clicks:
                commands += [(after, f"mouse_button {1 << (button - 1)}"),
                             (after + KEY_HOLD_MS / 1000, "mouse_button 0")]
            if commands:
                keys[i] = (step.keys_after, commands)
        return keys

    def image(self, folder):
        """A copy of the kit's floppy with the shell's files replaced by the case's."""
        kit = kit_folder()
        img = os.path.join(folder, "A.IMG")
        shutil.copy(os.path.join(kit, "bin", "freedos-base-1440k.img"), img)
        os.chmod(img, 0o644)
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")

        def mtool(*args):
            subprocess.run(args, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        subprocess.run(["mdel", "-i", img, "::AUTOEXEC.BAT", "::CONFIG.SYS", "::README.TXT"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bins = [os.path.join(kit, "bin", f) for f in ("HIMEMX.EXE", "JEMM386.EXE", "JEMMEX.EXE")]
        mtool("mcopy", "-o", "-i", img, os.path.join(kit, "bin", "KERNEL.SYS"),
              os.path.join(kit, "bin", "COMMAND.COM"), "::/")
        mtool("mmd", "-i", img, "::/FDOS")
        mtool("mcopy", "-o", "-i", img, *bins, os.path.join(kit, "tools", "QEXIT.COM"), "::/FDOS/")
        mouse = os.path.join(kit, "mouse", "CTMOUSE.EXE")   # the PS/2 mouse driver, for the cases that load it
        if os.path.isfile(mouse):
            mtool("mcopy", "-o", "-i", img, mouse, "::/FDOS/")
        dos = [os.path.join(folder, f) for f in sorted(os.listdir(folder))
               if f.upper() == f and f not in ("A.IMG", "C.IMG") and not f.endswith(".LOG")
               and os.path.isfile(os.path.join(folder, f))]
        mtool("mcopy", "-o", "-i", img, *dos, "::/")
        return img, env

    def hard_disk(self, folder):
        """C: of an installed FreeDOS (see above), or None when the case has none."""
        fdauto = os.path.join(folder, "disk", "FDAUTO.BAT")
        if not os.path.isfile(fdauto):
            return None
        kit = kit_folder()
        img = os.path.join(folder, "C.IMG")
        cylinders, heads, sectors = DISK_CHS
        total = cylinders * heads * sectors
        with open(img, "wb") as f:
            f.truncate(total * 512)
            # The master boot record: one active FAT16 partition (type 06h) from sector 63 to the end.
            f.seek(446)
            f.write(bytes([0x80, 1, 1, 0, 6, heads - 1, 0x3F | ((cylinders - 1) >> 8 << 6), (cylinders - 1) & 0xFF])
                    + (sectors).to_bytes(4, "little") + (total - sectors).to_bytes(4, "little"))
            f.seek(510)
            f.write(b"\x55\xaa")
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        part = f"{img}@@{sectors * 512}"

        def mtool(*args):
            subprocess.run(args, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        mtool("mformat", "-i", part, "-T", str(total - sectors), "-h", str(heads), "-s", str(sectors),
              "-H", str(sectors), "::")
        mtool("mmd", "-i", part, "::/FDOS", "::/FDOS/BIN", "::/TEMP")
        mtool("mcopy", "-i", part, *[os.path.join(kit, f) for f in DISK_BINS], "::/FDOS/BIN/")
        config = os.path.join(folder, "disk", "FDNPKG16.CFG")
        open(config, "wb").close()
        mtool("mcopy", "-i", part, config, "::/FDOS/")
        package = os.path.join(folder, "package", "LUNIVAR.ZIP")
        mtool("mcopy", "-i", part, fdauto, *([package] if os.path.isfile(package) else []), "::/")
        return img

    def run(self, folder, timeout):
        t0 = time.monotonic()
        try:
            img = self.image(folder)[0]
            disk = self.hard_disk(folder)
        except (OSError, subprocess.CalledProcessError) as e:
            detail = getattr(e, "stderr", b"") or b""
            with open(os.path.join(folder, self.log), "a") as log:
                log.write(f"cannot make the floppy or the hard disk: {e} {detail.decode(errors='replace')}\n")
            return Run(0.0, started=False)
        com2 = os.path.join(folder, "COM2.LOG")
        mon = Monitor(os.path.join(folder, "mon.sock"))
        com1 = ["-serial", "file:" + os.path.join(folder, "COM1.LOG")]
        terminal = None
        if self.serial_input:
            # The CTTY terminal that types: a socket the runner writes into, the shell's side of
            # the conversation still logged.
            terminal = Terminal(os.path.join(folder, "com1.sock"))
            com1 = ["-chardev", f"socket,id=com1,path={terminal.path},server=on,wait=off,"
                    f"logfile={os.path.join(folder, 'COM1.LOG')}", "-serial", "chardev:com1"]
        cmd = ["qemu-system-i386", "-M", "pc", "-accel", "tcg", "-m", open(os.path.join(folder, "memsize")).read(),
               "-display", "none", "-vga", "std", "-drive", f"if=floppy,index=0,format=raw,file={img}",
               *(["-drive", f"if=ide,index=0,format=raw,file={disk}"] if disk else []),
               "-boot", "a", *com1, "-serial", "file:" + com2,
               "-parallel", "none", "-net", "none", "-no-reboot",
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
               "-monitor", f"unix:{mon.path},server,nowait"]
        try:
            log = open(os.path.join(folder, self.log), "ab")
            p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                 cwd=folder, start_new_session=True)
        except OSError as e:
            with open(os.path.join(folder, self.log), "a") as f:
                f.write(f"cannot start qemu: {e}\n")
            return Run(0.0, started=False)
        status, screen = None, None
        pending = dict(self.keys)
        plan = []          # (time, qemu key) still to be typed
        deadline = t0 + timeout + BOOT_SECONDS
        step, seen, scanned = 0, b"", 0
        try:
            while True:
                status = p.poll()
                if status is not None:
                    break
                now = time.monotonic()
                if now >= deadline:
                    break
                seen = read_file(com2)
                # Keys wait for their step, and for their text if they name one, so that they
                # come when the program is ready for them however slowly QEMU runs.
                while True:
                    mark = seen.find(STEP_MARK + b" %d\r\n" % (step + 1), scanned)
                    if mark < 0:
                        break
                    step += 1
                    scanned = mark
                    if step in pending and pending[step][0] is None:
                        plan += [(now + after, key) for after, key in pending.pop(step)[1]]
                if step in pending and seen.find(pending[step][0].encode(), scanned) >= 0:
                    plan += [(now + after, key) for after, key in pending.pop(step)[1]]
                for when, command in sorted(plan, key=lambda p: p[0]):
                    if when <= now:
                        if isinstance(command, bytes):
                            terminal.send(command)
                        else:
                            mon.send(command)
                        plan.remove((when, command))
                mon.drain()
                if terminal:
                    terminal.drain()
                time.sleep(0.02)
            if status is None:
                # Time is up: the text screen shows where the run stands; then QEMU is stopped.
                shot = os.path.join(folder, "screen.bin")
                try:
                    mon.send(f"pmemsave 0xb8000 4000 \"{shot}\"")
                    for _ in range(50):
                        if os.path.exists(shot) and os.path.getsize(shot) == 4000:
                            break
                        time.sleep(0.05)
                    screen = screen_text(read_file(shot))
                    mon.send("quit")
                    p.wait(5)
                except (OSError, subprocess.TimeoutExpired):
                    pass
                if p.poll() is None:
                    os.killpg(p.pid, 9)
                    p.wait()
        finally:
            mon.close()
            if terminal:
                terminal.close()
            log.close()
        seconds = time.monotonic() - t0
        seen = read_file(com2)
        started = STEP_MARK + b" 1\r\n" in seen
        if status is None:
            return Run(seconds, started, timed_out=True, screen=screen,
                       limit=f"{timeout} + {BOOT_SECONDS}")
        if status < 0:
            return Run(seconds, started, crash=f"qemu was killed by signal {-status}")
        # QEXIT writes 0 to the exit port: QEMU ends with (0 << 1) | 1.
        if status != 1:
            return Run(seconds, started, ended_early=f"QEMU ended with status {status} before the batch ended")
        if END_MARK not in seen:
            return Run(seconds, started, ended_early="the batch ended early (QEXIT ran before the last step)")
        return Run(seconds, started)

    def read_back(self, folder):
        """COM2's transcript cut into the steps' files; the floppy's files into A/ for a look, the
        hard disk's into C/."""
        split_transcript(read_file(os.path.join(folder, "COM2.LOG")), folder)
        for f in os.listdir(folder):
            if f.startswith("S") and f.endswith(".BIN"):
                write(folder, f[:-4] + ".TXT", "\r\n".join(screen_text(read_file(os.path.join(folder, f)))).encode("ascii"))
        img = os.path.join(folder, "A.IMG")
        if os.path.isfile(img):
            os.makedirs(os.path.join(folder, "A"), exist_ok=True)
            subprocess.run(["mcopy", "-s", "-n", "-i", img, "::/*", os.path.join(folder, "A")],
                           env=dict(os.environ, MTOOLS_SKIP_CHECK="1"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        disk = os.path.join(folder, "C.IMG")
        if os.path.isfile(disk):
            os.makedirs(os.path.join(folder, "C"), exist_ok=True)
            subprocess.run(["mcopy", "-s", "-n", "-i", f"{disk}@@{DISK_CHS[2] * 512}", "::/*", os.path.join(folder, "C")],
                           env=dict(os.environ, MTOOLS_SKIP_CHECK="1"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


FREEDOS_ENGINES = [FreeDos()] + [FreeDos(f"freedos_{m}", memory)
                         for m, memory in (("none", "none"), ("himemx", "himemx"), ("ems", "ems"),
                                           ("raw", "raw"), ("jemmex", "jemmex"))]
