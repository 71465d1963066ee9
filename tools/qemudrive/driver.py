"""One run of tools/run-qemu, driven as a user at the serial terminal would: boots a firmware
image, reads the console as it comes, waits for texts, types keys and collects the
transcript. The console also goes through a terminal emulator (Debian's python3-pyte), so
that a scenario sees the screen as the terminal shows it: rows of text and the colours of
every cell (qemudrive.screen).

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

Every wait ends at once, with a RunError that says so, when the console shows that the
firmware crashed (qemudrive.tripwire), rather than when its time is up.

Keys are typed as a VT100 terminal sends them (qemudrive.keys). A lone ESC reaches the
application as Esc only after about 2 s, the time the firmware waits for the rest of an
escape sequence.

When the interpreter running this lacks pyte (a python3 of a version manager first on PATH),
importing this module runs the program again with Debian's /usr/bin/python3.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from .interpreter import import_pyte
from .keys import KEYS, Key
from .monitor import Monitor, MonitorError
from .screen import ScreenShot, strip_escapes
from .tripwire import Tripwire

pyte = import_pyte()

REPO_ROOT = Path(__file__).resolve().parents[2]
RUN_QEMU = REPO_ROOT / "tools" / "run-qemu"
DEFAULT_IMAGE = REPO_ROOT / "build" / "firmware" / "CloudServices.efi"
_image_option = None
_firmware_option = None
# A cursor move (ESC [ row ; column H): where the firmware's console starts each drawing.
_CURSOR_MOVES = re.compile("\x1b\\[[0-9;]*[Hf]")


def choose_under_test(image=None, firmware=None):
    """The image and firmware generation the scenarios boot, as their command line gives them
    (None: the defaults of image_under_test() and firmware_under_test())."""
    global _image_option, _firmware_option
    _image_option = image
    _firmware_option = firmware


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


class RunError(AssertionError):
    """A run did not do what a test waited for. An AssertionError, so that unittest counts
    it as a failure of the test, with the end of the console in the message."""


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
                 serve_unsigned=(), http_boot=False, graphics=None, firmware=None, cpu=None,
                 latency=None):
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
        for option, value in [("--usb", usb), ("--disk", disk), ("--bios-version", bios_version),
                              ("--prior-boot", prior_boot), ("--language", language), ("--launcher", launcher),
                              ("--serve", serve), ("--server-log", server_log),
                              ("--server-error-log", server_error_log), ("--drop-once", drop_once),
                              ("--graphics", graphics), ("--latency", latency), ("--timeout", timeout)]:
            if value is not None:
                self.args += [option, str(value)]
        for option, on in [("--maker-firmware", maker_firmware), ("--untrusted-server", untrusted_server),
                           ("--secure-boot", secure_boot), ("--http-boot", http_boot)]:
            if on:
                self.args.append(option)
        self.args += [f"--proxy-option={option}" for option in proxy_options]
        self.args += [f"--server-option={option}" for option in server_options]
        for path in serve_unsigned:
            self.args += ["--serve-unsigned", str(path)]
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
        self._tripwire = Tripwire()
        self._cursor = 0  # in text: where the next wait_for starts looking
        self._screen_wait = None  # of wait_for_screen, for the reader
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
                        self._feed_screen(data.decode("latin-1"))
                        self._tripwire.feed(data)
                elif is_console:
                    self._eof = True
                self._changed.notify_all()
            if not data:
                return

    def _feed_screen(self, text):
        """The terminal takes the console's text. While a screen wait is on, it takes it one
        cursor move at a time and the wait's test sees the screen after each: a state that
        lasts only a moment (a row the next attempt overwrites) is seen even when one read
        brings it and what replaces it."""
        if self._screen_wait is None or self._screen_wait[1] is not None:
            self._terminal.feed(text)
            return
        start = 0
        for move in _CURSOR_MOVES.finditer(text):
            if move.start() > start:
                self._terminal.feed(text[start:move.start()])
                start = move.start()
                if self._screen_seen():
                    break
        self._terminal.feed(text[start:])
        if self._screen_wait[1] is None:
            self._screen_seen()

    def _screen_seen(self):
        """Whether the screen now passes the wait's test; its shot is kept when it does."""
        shot = ScreenShot(self._screen)
        if self._screen_wait[0](shot):
            self._screen_wait[1] = shot
            return True
        return False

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
                if self._ended() or left <= 0:
                    break
                self._changed.wait(left)
        shown = pattern if isinstance(pattern, str) else f"/{regex.pattern}/"
        raise RunError(f"{self._why_ended(timeout)} before it showed {shown!r}{self.context()}")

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
            shot = ScreenShot(self._screen)
            if test(shot):
                return shot
            # [test, the shot that passed it]: the reader tries the test on every state the
            # screen passes through from now on.
            self._screen_wait = [test, None]
            try:
                while self._screen_wait[1] is None:
                    left = deadline - time.monotonic()
                    if self._ended() or left <= 0:
                        break
                    self._changed.wait(left)
                else:
                    return self._screen_wait[1]
            finally:
                self._screen_wait = None
        why = self._why_ended(timeout)
        shown = what if isinstance(what, str) else (
            f"/{what.pattern}/" if isinstance(what, re.Pattern) else getattr(what, "__doc__", None) or what)
        raise RunError(f"{why} before the screen showed {shown!r}{self.context(screen=True)}")

    @property
    def crash(self):
        """The console's line that tells of a firmware crash (qemudrive.tripwire), or None."""
        with self._changed:
            return self._tripwire.crash

    def _ended(self):
        """Whether nothing more can come that a wait waits for (with self._changed held)."""
        return self._eof or self._tripwire.crash is not None

    def _why_ended(self, timeout):
        if self._tripwire.crash is not None:
            return f"the firmware crashed ({self._tripwire.crash!r})"
        return "the console ended" if self._eof else f"{timeout} s passed"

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
        deadline = time.monotonic() + timeout
        while self._proc.poll() is None:
            crash = self.crash
            if crash is not None or time.monotonic() > deadline:
                self.stop()
                why = f"the firmware crashed ({crash!r})" if crash is not None else f"QEMU still ran after {timeout} s"
                raise RunError(f"{why}{self.context()}")
            with self._changed:
                self._changed.wait(min(0.1, max(deadline - time.monotonic(), 0)))
        self.returncode = self._proc.wait()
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
        try:
            with Monitor.connect(self.monitor_path, alive=lambda: self._proc.poll() is None,
                                 timeout=timeout) as monitor:
                return monitor.call(command, **arguments)
        except MonitorError as error:
            raise RunError(f"{error}{self.context()}") from None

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
