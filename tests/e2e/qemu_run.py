"""Drives tools/run-qemu for the end-to-end tests: boots a firmware image, reads the serial
console as it comes, waits for texts, types keys and collects the transcript. The console
also goes through a terminal emulator, so that a test sees the screen as a user at the
serial terminal would: rows of text and the colours of every cell.

    with QemuRun(image, usb=stick_dir, timeout=120) as run:
        run.wait_for("Press any key")
        run.send_keys("1", ENTER)
        run.wait_for(re.compile(r"Version (\\S+)"))
        shot = run.wait_for_screen(lambda s: s.attribute(5, 3) == 0x7F)
        status = run.wait_exit(30)
    run.text   # the console output without terminal escape sequences

    with QemuRun(image, harness="network", nics="down", monitor=True) as run:
        run.wait_for("Press [R] to retry")
        run.set_link("nic0", True)   # the card gets its link (QEMU's QMP monitor)
        run.send_keys("R")
    run.raw    # the same as bytes, as QEMU wrote it

What the firmware's serial terminal does (AAVMF, measured on the emulated PC):
- It speaks VT100: cursor positioning as ESC [ row ; col H (1-based, two digits), the
  screen cleared with ESC [ 2 J, text attributes as ESC [ 0 m (or 1 m for a bright
  foreground), ESC [ 3x m, ESC [ 4x m. The foreground's low three bits and the background
  are the ANSI colours in another order (see EFI_TO_ANSI); bit 3 of the foreground is bold.
  ClearScreen and SetMode also send ESC [ = 3 h, which the emulator ignores.
- It sends ASCII only, one byte per character. Box drawing characters become ASCII
  (BOX_ASCII); the rest of U+2500..U+257F and other characters come out as stray bytes or
  "?". terminal_text() turns a text into what the terminal shows.
- It sends nothing at a line's end: a line of exactly 80 characters leaves the terminal's
  cursor on the last column (a terminal wraps only when the next character comes), where
  the firmware's own cursor has gone to the next row, so a line break after it lands one
  row higher on the terminal than on the firmware's screen.
- Keys are read as a VT100 terminal sends them (KEYS). A lone ESC reaches the application
  as Esc only after about 2 s, the time the firmware waits for the rest of an escape
  sequence.

Needs Debian's python3-pyte; when the interpreter running this lacks it (a python3 of a
version manager first on PATH), importing this module runs the script again with Debian's
/usr/bin/python3.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

DEBIAN_PYTHON = "/usr/bin/python3"


def _import_pyte():
    """pyte, from this interpreter or, by running the script again, from Debian's."""
    try:
        import pyte
        return pyte
    except ImportError:
        pass
    here = os.path.realpath(sys.executable or "")
    argv = getattr(sys, "orig_argv", None) or [sys.executable] + sys.argv
    rerun = (os.environ.get("CLOUD_E2E_RERUN") != "1" and here != os.path.realpath(DEBIAN_PYTHON)
             and os.access(DEBIAN_PYTHON, os.X_OK) and len(argv) > 1 and argv[1] != "-c")
    if rerun:
        os.environ["CLOUD_E2E_RERUN"] = "1"
        sys.stdout.flush()
        sys.stderr.flush()
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + argv[1:])
    raise ImportError(f"the end-to-end tests need pyte, Debian's python3-pyte for {DEBIAN_PYTHON} "
                      f"(tools/install-deps installs it); {sys.executable} has none")


pyte = _import_pyte()

REPO_ROOT = Path(__file__).resolve().parents[2]
RUN_QEMU = REPO_ROOT / "tools" / "run-qemu"
DEFAULT_IMAGE = REPO_ROOT / "build" / "firmware" / "CloudServices.efi"
_image_option = None
_firmware_option = None


def firmware_under_test():
    """The firmware generation the scenarios boot (tools/run-qemu --firmware): --firmware of
    the command line, else $CLOUD_E2E_FIRMWARE, else run-qemu's default (None)."""
    return _firmware_option or os.environ.get("CLOUD_E2E_FIRMWARE") or None


def firmware_args(firmware=None):
    """The --firmware option of tools/run-qemu and tools/make-recovery-iso for the generation
    firmware (by default firmware_under_test()), none for their default."""
    firmware = firmware or firmware_under_test()
    return ["--firmware", firmware] if firmware else []


def image_under_test():
    """The image the scenarios boot: --image of the command line, else $CLOUD_E2E_IMAGE, else
    the one `make image` builds. Test-only programs of the firmware build lie beside it."""
    return _image_option or Path(os.environ.get("CLOUD_E2E_IMAGE") or DEFAULT_IMAGE)


def run_tests():
    """unittest's main, after taking --image PATH and --firmware GENERATION off the command
    line."""
    global _image_option, _firmware_option
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--image", type=Path)
    parser.add_argument("--firmware")
    args, rest = parser.parse_known_args()
    _image_option = args.image
    _firmware_option = args.firmware
    unittest.main(argv=[sys.argv[0]] + rest)


class RunError(AssertionError):
    """A run did not do what a test waited for. An AssertionError, so that unittest counts
    it as a failure of the test, with the end of the console in the message."""


class Key:
    """A key as the firmware's serial terminal receives it: the bytes its press sends, and
    how long to wait after it before the next press may follow (settle, in seconds)."""

    def __init__(self, name, sequence, settle=0.0):
        self.name = name
        self.sequence = sequence
        self.settle = settle

    def __repr__(self):
        return f"Key({self.name})"


# The keys that are not plain characters, by name, as the firmware's VT100 terminal reads
# them (each checked to arrive at an application as its scan code or character). Letters
# and other characters are typed as themselves: send_keys("Y").
KEYS = {key.name: key for key in [
    Key("Enter", b"\r"),           # CHAR_CARRIAGE_RETURN
    Key("Tab", b"\t"),
    Key("Backspace", b"\x08"),
    # ESC alone: the firmware reports SCAN_ESC once about 2 s have passed without the rest
    # of a sequence; a key sent sooner would be read together with it.
    Key("Esc", b"\x1b", settle=2.2),
    Key("Up", b"\x1b[A"),          # SCAN_UP
    Key("Down", b"\x1b[B"),        # SCAN_DOWN
    Key("Right", b"\x1b[C"),
    Key("Left", b"\x1b[D"),
    Key("Home", b"\x1b[H"),
    Key("End", b"\x1b[K"),
    Key("Insert", b"\x1b[@"),
    Key("Delete", b"\x1b[P"),
    Key("PageUp", b"\x1b[?"),
    Key("PageDown", b"\x1b[/"),
    Key("F1", b"\x1bOP"),
    Key("F2", b"\x1bOQ"),
    Key("F3", b"\x1bOw"),
    Key("F4", b"\x1bOx"),
    Key("F5", b"\x1bOt"),
    Key("F6", b"\x1bOu"),          # SCAN_F6
    Key("F7", b"\x1bOq"),
    Key("F8", b"\x1bOr"),
    Key("F9", b"\x1bOp"),
    Key("F10", b"\x1bOM"),
]}
ENTER = KEYS["Enter"]
TAB = KEYS["Tab"]
BACKSPACE = KEYS["Backspace"]
ESC = KEYS["Esc"]
UP = KEYS["Up"]
DOWN = KEYS["Down"]
F1 = KEYS["F1"]
F6 = KEYS["F6"]

# --- the screen as the terminal shows it -------------------------------------------------

# What the firmware's terminal sends for the box drawing characters it knows: one ASCII
# character each. Corners turn into slashes, so a frame looks like
#   /-----\
#   |     |
#   \-----/
BOX_ASCII = {}
for _chars, _ascii in [
    ("\u2500\u2550", "-"),
    ("\u2502\u2551\u251c\u2524\u255e\u255f\u2560\u2561\u2562\u2563", "|"),
    ("\u250c\u2552\u2553\u2554\u2518\u255b\u255c\u255d", "/"),
    ("\u2510\u2555\u2556\u2557\u2514\u2558\u2559\u255a", "\\"),
    ("\u252c\u2534\u253c\u2564\u2565\u2566\u2567\u2568\u2569\u256a\u256b\u256c", "+"),
]:
    BOX_ASCII.update(dict.fromkeys(_chars, _ascii))
# A few more that the firmware has a stand-in for.
OTHER_ASCII = {"\u2191": "^", "\u25b2": "^", "\u2588": "*"}


def terminal_text(text):
    """text as the firmware's terminal shows it: ASCII as it is, the box drawing characters
    as BOX_ASCII. Raises ValueError for a character whose rendering is not known here."""
    shown = []
    for ch in text:
        if " " <= ch <= "~":
            shown.append(ch)
        elif ch in BOX_ASCII:
            shown.append(BOX_ASCII[ch])
        elif ch in OTHER_ASCII:
            shown.append(OTHER_ASCII[ch])
        else:
            raise ValueError(f"how the firmware's terminal shows U+{ord(ch):04X} is not known")
    return "".join(shown)


# EFI colour numbers (EFI_BLACK 0 ... EFI_LIGHTGRAY 7) of the terminal's ANSI colours, by
# the names the emulator gives them; "default" is the terminal's own light grey on black.
_FOREGROUND = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5, "brown": 6,
               "white": 7, "default": 7}
_BACKGROUND = dict(_FOREGROUND, default=0)
EFI_TO_ANSI = {efi: 30 + ansi for ansi, efi in enumerate([0, 4, 2, 6, 1, 5, 3, 7])}
EFI_COLOUR_NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "lightgray",
                    "darkgray", "lightblue", "lightgreen", "lightcyan", "lightred", "lightmagenta",
                    "yellow", "white"]


def describe_attribute(attribute):
    """An EFI text attribute as "0x71 (blue on lightgray)"."""
    return (f"{attribute:#04x} ({EFI_COLOUR_NAMES[attribute & 0x0F]} on "
            f"{EFI_COLOUR_NAMES[(attribute >> 4) & 0x07]})")


class ScreenShot:
    """The terminal's screen at one moment: rows of text and the EFI text attribute
    (foreground | background << 4) of every cell. Columns and rows count from 0."""

    def __init__(self, screen):
        self.columns = screen.columns
        self.lines = screen.lines
        self.rows = []
        self._attributes = []
        for y in range(screen.lines):
            line = screen.buffer[y]
            cells = [line[x] for x in range(screen.columns)]
            self.rows.append("".join(cell.data or " " for cell in cells))
            self._attributes.append([
                (_FOREGROUND.get(cell.fg, 7) | (8 if cell.bold else 0)) | (_BACKGROUND.get(cell.bg, 0) << 4)
                for cell in cells])
        self.cursor = (screen.cursor.x, screen.cursor.y)

    def row(self, y):
        return self.rows[y]

    @property
    def text(self):
        return "\n".join(self.rows)

    def attribute(self, x, y):
        return self._attributes[y][x]

    def foreground(self, x, y):
        return self._attributes[y][x] & 0x0F

    def background(self, x, y):
        return self._attributes[y][x] >> 4

    def attributes(self, y, start=0, end=None):
        """The attributes of row y from column start up to end (exclusive)."""
        return self._attributes[y][start:end]

    def find(self, text):
        """(column, row) of the first place where a row holds text, or None."""
        for y, row in enumerate(self.rows):
            x = row.find(text)
            if x >= 0:
                return x, y
        return None

    def __contains__(self, text):
        return self.find(text) is not None

    def __str__(self):
        ruler = "".join(str(x // 10) if x % 10 == 0 else " " for x in range(self.columns))
        lines = [f"    {ruler}"] + [f"{y:2d} |{row}|" for y, row in enumerate(self.rows)]
        return "\n".join(lines)


# Terminal control sequences: CSI (ESC [ ... final byte; the firmware also sends ESC [ = 3 h),
# OSC (ESC ] ... BEL or ESC \), character set selection (ESC ( B) and two-byte ones (ESC c).
_ESCAPES = re.compile(
    rb"\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)|[()*+][0-9A-Za-z]|[0-9<=>@-Z\\^_`a-z])"
)


def strip_escapes(raw):
    """The console bytes as text: escape sequences removed, CR LF as LF, decoded as UTF-8
    (anything else shows as U+FFFD)."""
    return _ESCAPES.sub(b"", raw).replace(b"\r\n", b"\n").decode("utf-8", "replace")


class QemuRun:
    """One run of tools/run-qemu. Starts at once; a context manager that stops QEMU when
    the block is left (the runner still copies the USB stick and disk back).

    maker_firmware, prior_boot ("B0,B1" or "error") and language boot the maker's firmware
    part in front of the image (tools/run-qemu --maker-firmware, --prior-boot, --language).
    screen is the terminal's size in (columns, rows): the application's 80x25 text mode.
    The firmware starts in 80x50; what it draws below row 25 then lands on the last row.

    nics are the network cards as tools/run-qemu --nic takes them ("up", "down", "two",
    "down,up", ...; a list of words is joined), their QEMU ids nic0, nic1, ... harness boots
    a test harness of the firmware build in place of the image ("network": NetworkHarness.efi
    next to the image), with harness_settings, a dict or "key=value" strings, as its settings
    file. monitor=True gives the run a QMP monitor, for set_link() and qmp().

    serve is a folder the run's web server serves over HTTPS to both download hosts
    (tools/run-qemu --serve; a card comes with it when nics is None), with a certificate of
    a CA the firmware does not trust when untrusted_server, its access log at server_log
    and its error log at server_error_log; drop_once cuts the first connection whose answer
    grows past that many bytes (tools/run-qemu --drop-once); proxy_options are options of that
    proxy, which is there with them alone too (--proxy-option: "--stall-after=BYTES",
    "--at-record-end"), server_options those of the server (--server-option: "--no-ranges",
    "--answer-missing=/PATH=500").
    secure_boot enforces Secure Boot with every EFI program signed but the served files
    listed in serve_unsigned (paths inside the served folder).
    http_boot starts the image by HTTP boot from the run's web server, which then also
    serves it (tools/run-qemu --http-boot).
    graphics ("ramfb" or "virtio-gpu") gives the machine a graphics device, which the
    firmware's console draws on as well as on the serial line; with monitor=True,
    screendump() takes its picture (tests/e2e/graphics_screen.py reads it).
    firmware is the firmware generation (tools/run-qemu --firmware; by default
    firmware_under_test()), cpu QEMU's CPU model (--cpu; by default $CLOUD_E2E_CPU, else
    run-qemu's). latency adds that round trip in milliseconds between the cards and their
    networks (--latency)."""

    def __init__(self, image=None, usb=None, disk=None, bios_version=None, timeout=None,
                 extra_args=(), key_gap=0.02, maker_firmware=False, prior_boot=None,
                 language=None, launcher=None, screen=(80, 25), nics=None, harness=None,
                 harness_settings=(), monitor=False, serve=None, untrusted_server=False, server_log=None,
                 server_error_log=None, drop_once=None, proxy_options=(), server_options=(), secure_boot=False,
                 serve_unsigned=(), http_boot=False, graphics=None, firmware=None, cpu=None, latency=None):
        self.image = Path(image) if image else DEFAULT_IMAGE
        self.key_gap = key_gap
        self.args = [str(RUN_QEMU), "--image", str(self.image)]
        self.firmware = firmware or firmware_under_test()
        self.args += firmware_args(self.firmware)
        cpu = cpu or os.environ.get("CLOUD_E2E_CPU")
        if cpu:
            self.args += ["--cpu", cpu]
        if nics is not None:
            self.args += ["--nic", nics if isinstance(nics, str) else ",".join(nics)]
        if harness is not None:
            self.args += ["--harness", harness]
        if isinstance(harness_settings, dict):
            harness_settings = [f"{key}={value}" for key, value in harness_settings.items()]
        for setting in harness_settings:
            self.args += ["--harness-setting", setting]
        # The monitor's socket, in a folder of its own: a unix socket's path must be short.
        self._monitor_dir = tempfile.mkdtemp(prefix="qemu-qmp.") if monitor else None
        self.monitor_path = os.path.join(self._monitor_dir, "qmp") if monitor else None
        if monitor:
            self.args += ["--monitor", self.monitor_path]
        if usb is not None:
            self.args += ["--usb", str(usb)]
        if disk is not None:
            self.args += ["--disk", str(disk)]
        if bios_version is not None:
            self.args += ["--bios-version", bios_version]
        if maker_firmware:
            self.args += ["--maker-firmware"]
        if prior_boot is not None:
            self.args += ["--prior-boot", prior_boot]
        if language is not None:
            self.args += ["--language", language]
        if launcher is not None:
            self.args += ["--launcher", str(launcher)]
        if serve is not None:
            self.args += ["--serve", str(serve)]
        if untrusted_server:
            self.args += ["--untrusted-server"]
        if server_log is not None:
            self.args += ["--server-log", str(server_log)]
        if server_error_log is not None:
            self.args += ["--server-error-log", str(server_error_log)]
        if drop_once is not None:
            self.args += ["--drop-once", str(drop_once)]
        for option in proxy_options:
            self.args += [f"--proxy-option={option}"]
        for option in server_options:
            self.args += [f"--server-option={option}"]
        if secure_boot:
            self.args += ["--secure-boot"]
        for path in serve_unsigned:
            self.args += ["--serve-unsigned", str(path)]
        if http_boot:
            self.args += ["--http-boot"]
        if graphics is not None:
            self.args += ["--graphics", graphics]
        if latency is not None:
            self.args += ["--latency", str(latency)]
        if timeout is not None:
            self.args += ["--timeout", str(timeout)]
        self.args += list(extra_args)

        columns, rows = screen
        self._screen = pyte.Screen(columns, rows)
        self._terminal = pyte.Stream(self._screen)

        self._raw = bytearray()
        # (time.monotonic(), len(raw)) after every read of the console, for arrival().
        self._arrivals = []
        self._stderr = bytearray()
        self._changed = threading.Condition()
        self._eof = False
        self._cursor = 0  # in text: where the next wait_for starts looking
        self.returncode = None
        self.started = time.monotonic()
        # A session of its own, so that stopping it reaches QEMU too.
        self._proc = subprocess.Popen(self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, start_new_session=True)
        self._readers = [
            threading.Thread(target=self._read, args=(self._proc.stdout, self._raw, True), daemon=True),
            threading.Thread(target=self._read, args=(self._proc.stderr, self._stderr, False), daemon=True),
        ]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, buffer, is_console):
        fd = stream.fileno()
        while True:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            with self._changed:
                if data:
                    buffer.extend(data)
                    if is_console:
                        self._arrivals.append((time.monotonic(), len(buffer)))
                        # One character a byte: the firmware's terminal sends ASCII only.
                        self._terminal.feed(data.decode("latin-1"))
                elif is_console:
                    self._eof = True
                self._changed.notify_all()
            if not data:
                return

    # --- the transcript -----------------------------------------------------------------

    @property
    def raw(self):
        """Everything QEMU wrote to the console so far, as bytes."""
        with self._changed:
            return bytes(self._raw)

    @property
    def text(self):
        """The console so far as text, without terminal escape sequences."""
        return strip_escapes(self.raw)

    @property
    def stderr(self):
        """What the runner and QEMU wrote to standard error."""
        with self._changed:
            return self._stderr.decode("utf-8", "replace")

    @property
    def screen(self):
        """The terminal's screen now, as a ScreenShot."""
        with self._changed:
            return ScreenShot(self._screen)

    def context(self, lines=25, screen=False):
        tail = "\n".join(self.text.splitlines()[-lines:])
        err = self.stderr.strip()
        shown = f"\n--- screen ---\n{self.screen}" if screen else ""
        shown += f"\n--- last console lines ---\n{tail}"
        if err:
            shown += f"\n--- stderr ---\n{err}"
        return shown + "\n---"

    # --- waiting and typing -------------------------------------------------------------

    def wait_for(self, pattern, timeout=30):
        """Waits until the console shows pattern (a str, or a compiled regex of str) after
        where the previous wait_for matched; returns the re.Match. Raises RunError when
        timeout seconds pass or the console ends first."""
        regex = pattern if isinstance(pattern, re.Pattern) else re.compile(re.escape(pattern))
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                text = strip_escapes(bytes(self._raw))
                match = regex.search(text, self._cursor)
                if match:
                    self._cursor = match.end()
                    return match
                left = deadline - time.monotonic()
                if self._eof or left <= 0:
                    break
                self._changed.wait(left)
        why = "the console ended" if self._eof else f"{timeout} s passed"
        shown = pattern if isinstance(pattern, str) else f"/{regex.pattern}/"
        raise RunError(f"{why} before it showed {shown!r}{self.context()}")

    def wait_for_screen(self, what, timeout=30):
        """Waits until the terminal's screen shows what: a str that some row holds, a
        compiled regex that matches somewhere in the rows joined by line feeds, or a
        function of a ScreenShot that returns true. Returns the ScreenShot that did. Raises
        RunError, showing the screen, when timeout seconds pass or the console ends first."""
        if isinstance(what, str):
            test = lambda shot: what in shot  # noqa: E731
        elif isinstance(what, re.Pattern):
            test = lambda shot: what.search(shot.text)  # noqa: E731
        elif callable(what):
            test = what
        else:
            raise TypeError(f"not a text, regex or function: {what!r}")
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                shot = ScreenShot(self._screen)
                if test(shot):
                    return shot
                left = deadline - time.monotonic()
                if self._eof or left <= 0:
                    break
                self._changed.wait(left)
        why = "the console ended" if self._eof else f"{timeout} s passed"
        shown = what if isinstance(what, str) else (
            f"/{what.pattern}/" if isinstance(what, re.Pattern) else getattr(what, "__doc__", None) or what)
        raise RunError(f"{why} before the screen showed {shown!r}{self.context(screen=True)}")

    def send_keys(self, *keys):
        """Types keys, each a str of plain characters (typed one by one) or a Key (see
        KEYS). A short gap between presses lets the firmware's terminal tell one key from
        the next; after a Key with a settle time (Esc) the wait is that long."""
        for item in keys:
            if isinstance(item, Key):
                presses = [(item.sequence, item.settle)]
            elif isinstance(item, str):
                presses = [(ch.encode("utf-8"), 0.0) for ch in item]
            else:
                raise TypeError(f"not a key: {item!r}")
            for press, settle in presses:
                try:
                    self._proc.stdin.write(press)
                    self._proc.stdin.flush()
                except (BrokenPipeError, ValueError):
                    raise RunError(f"QEMU has ended; cannot type {item!r}{self.context()}") from None
                if max(settle, self.key_gap):
                    time.sleep(max(settle, self.key_gap))

    def press(self, name, times=1):
        """Types the key of that name in KEYS, times times."""
        for _ in range(times):
            self.send_keys(KEYS[name])

    def wait_exit(self, timeout=30):
        """Waits for the runner to end (QEMU ends it at the application's reset) and returns
        its exit status; stops it and raises RunError when it takes longer than timeout."""
        try:
            self.returncode = self._proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise RunError(f"QEMU still ran after {timeout} s{self.context()}") from None
        self._finish()
        return self.returncode

    def elapsed(self):
        return time.monotonic() - self.started

    def arrival(self, offset):
        """When the console byte raw[offset] came from QEMU, in time.monotonic() seconds
        (to the read that brought it); None when it has not come yet."""
        with self._changed:
            for when, length in self._arrivals:
                if length > offset:
                    return when
        return None

    # --- the monitor --------------------------------------------------------------------

    def qmp(self, command, timeout=10, **arguments):
        """Runs one command on the run's QMP monitor (monitor=True) and returns what it
        returned. Raises RunError when the monitor does not answer or reports an error."""
        if self.monitor_path is None:
            raise RunError("this run has no monitor (QemuRun(..., monitor=True))")
        deadline = time.monotonic() + timeout
        while True:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(self.monitor_path)
                break
            except OSError as error:
                sock.close()
                if self._proc.poll() is not None or time.monotonic() > deadline:
                    raise RunError(f"no QMP monitor at {self.monitor_path}: {error}{self.context()}") from None
                time.sleep(0.05)
        try:
            sock.settimeout(max(deadline - time.monotonic(), 1))
            replies = sock.makefile("r", encoding="utf-8")

            def call(name, args):
                request = {"execute": name}
                if args:
                    request["arguments"] = args
                sock.sendall(json.dumps(request).encode() + b"\n")
                for line in replies:
                    reply = json.loads(line)
                    if "error" in reply:
                        raise RunError(f"QMP {name} {args}: {reply['error']}{self.context()}")
                    if "return" in reply:
                        return reply["return"]
                    # Anything else is an event.
                raise RunError(f"QMP {name}: the monitor closed{self.context()}")

            replies.readline()  # the greeting
            call("qmp_capabilities", {})
            return call(command, arguments)
        except (OSError, ValueError) as error:
            raise RunError(f"QMP {command}: {error}{self.context()}") from None
        finally:
            sock.close()

    def screendump(self, path):
        """Writes the picture of the machine's graphical console (graphics="ramfb" or
        "virtio-gpu", monitor=True) to path as a binary PPM; returns path."""
        self.qmp("screendump", filename=str(path))
        return path

    def set_link(self, nic, up):
        """Gives the network card of that QEMU id (nic0, nic1, ...) its link, or takes it."""
        self.qmp("set_link", name=nic, up=bool(up))

    def pull_usb_stick(self, timeout=10):
        """Takes the USB stick (--usb) out of the running machine, as a user pulls it: QMP
        device_del of its usb-storage device, found by type, then waits until it is gone."""
        def sticks():
            return [f"/machine/peripheral-anon/{child['name']}" for child in
                    self.qmp("qom-list", path="/machine/peripheral-anon") if child["type"] == "child<usb-storage>"]
        found = sticks()
        if len(found) != 1:
            raise RunError(f"not one USB stick in the machine: {found}{self.context()}")
        self.qmp("device_del", id=found[0])
        deadline = time.monotonic() + timeout
        while sticks():
            if time.monotonic() > deadline:
                raise RunError(f"the USB stick was still there {timeout} s after device_del{self.context()}")
            time.sleep(0.1)

    # --- ending -------------------------------------------------------------------------

    def stop(self):
        """Stops the run: SIGTERM to the runner (which stops QEMU and copies the stick and
        disk back), then SIGKILL to all of it when that takes too long."""
        if self._proc.poll() is None:
            try:
                os.kill(self._proc.pid, signal.SIGTERM)
                self._proc.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self._proc.pid, signal.SIGKILL)
                self._proc.wait()
            except ProcessLookupError:
                pass
        self.returncode = self._proc.returncode
        self._finish()

    def _finish(self):
        if self._proc.stdin and not self._proc.stdin.closed:
            try:
                self._proc.stdin.close()
            except BrokenPipeError:
                pass
        for reader in self._readers:
            reader.join(10)
        for stream in (self._proc.stdout, self._proc.stderr):
            if not any(r.is_alive() for r in self._readers):
                stream.close()
        if self._monitor_dir is not None:
            shutil.rmtree(self._monitor_dir, ignore_errors=True)
            self._monitor_dir = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False
