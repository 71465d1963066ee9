"""Drives tools/run-qemu for the end-to-end tests: boots a firmware image, reads the serial
console as it comes, waits for texts, types keys and collects the transcript.

    with QemuRun(image, usb=stick_dir, timeout=120) as run:
        run.wait_for("Press any key")
        run.send_keys("1", ENTER)
        run.wait_for(re.compile(r"Version (\\S+)"))
        status = run.wait_exit(30)
    run.text   # the console output without terminal escape sequences
    run.raw    # the same as bytes, as QEMU wrote it

Standard library only.
"""

import os
import re
import signal
import subprocess
import threading
import time
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
RUN_QEMU = REPO_ROOT / "tools" / "run-qemu"
DEFAULT_IMAGE = REPO_ROOT / "build" / "firmware" / "CloudServices.efi"


class RunError(AssertionError):
    """A run did not do what a test waited for. An AssertionError, so that unittest counts
    it as a failure of the test, with the end of the console in the message."""


class Key:
    """A key as the firmware's serial terminal receives it: the bytes its press sends."""

    def __init__(self, name, sequence):
        self.name = name
        self.sequence = sequence

    def __repr__(self):
        return f"Key({self.name})"


# The keys that are not plain characters, by name. The firmware's terminal reads what a
# VT100-style terminal sends; the escape sequences of the arrow and function keys go here.
KEYS = {
    "Enter": Key("Enter", b"\r"),
    "Tab": Key("Tab", b"\t"),
    "Backspace": Key("Backspace", b"\x08"),
    "Esc": Key("Esc", b"\x1b"),
}
ENTER = KEYS["Enter"]
TAB = KEYS["Tab"]
BACKSPACE = KEYS["Backspace"]
ESC = KEYS["Esc"]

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
    the block is left (the runner still copies the USB stick and disk back)."""

    def __init__(self, image=None, usb=None, disk=None, bios_version=None, timeout=None,
                 extra_args=(), key_gap=0.02):
        self.image = Path(image) if image else DEFAULT_IMAGE
        self.key_gap = key_gap
        self.args = [str(RUN_QEMU), "--image", str(self.image)]
        if usb is not None:
            self.args += ["--usb", str(usb)]
        if disk is not None:
            self.args += ["--disk", str(disk)]
        if bios_version is not None:
            self.args += ["--bios-version", bios_version]
        if timeout is not None:
            self.args += ["--timeout", str(timeout)]
        self.args += list(extra_args)

        self._raw = bytearray()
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

    def context(self, lines=25):
        tail = "\n".join(self.text.splitlines()[-lines:])
        err = self.stderr.strip()
        return (f"\n--- last console lines ---\n{tail}\n--- stderr ---\n{err}\n---"
                if err else f"\n--- last console lines ---\n{tail}\n---")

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

    def send_keys(self, *keys):
        """Types keys, each a str of plain characters (typed one by one) or a Key (see
        KEYS). A short gap between presses lets the firmware's terminal tell one key from
        the next."""
        for item in keys:
            if isinstance(item, Key):
                presses = [item.sequence]
            elif isinstance(item, str):
                presses = [ch.encode("utf-8") for ch in item]
            else:
                raise TypeError(f"not a key: {item!r}")
            for press in presses:
                try:
                    self._proc.stdin.write(press)
                    self._proc.stdin.flush()
                except (BrokenPipeError, ValueError):
                    raise RunError(f"QEMU has ended; cannot type {item!r}{self.context()}") from None
                if self.key_gap:
                    time.sleep(self.key_gap)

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

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False
