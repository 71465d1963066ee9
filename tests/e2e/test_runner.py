#!/usr/bin/env python3
"""tools/run-qemu as `make run` uses it, on a terminal: the run on a pseudo-terminal of this
test, as a terminal emulator runs it. Closing the terminal in the middle of a download (the
terminal's hang-up and the session leader's SIGHUP right after it) leaves no process and no
work folder behind, and the USB stick's log is copied back. A terminal smaller than the
application's 80x25 screen is asked to grow and, when it does not, the run is refused with a
plain message; one that grows when asked gets the run.

    python3 tests/e2e/test_runner.py [--image PATH] [unittest arguments]
"""

import ctypes
import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import REPO_ROOT, RUN_QEMU, firmware_args, image_under_test, run_tests, strip_escapes  # noqa: E402
from recovery_run import DEVELOPMENT_KEY  # noqa: E402
from served_run import BIOS_VERSION, DOWNLOAD_TIMEOUT, FIRST_SCREEN_TIMEOUT, MENU_KEYS, PRIOR_BOOT  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36
# What a run with the web server and the proxy has running during a download (the kernel's
# process names, cut to 15 characters, or a script's own).
RUN_PROCESSES = {"qemu-system-aar", "nginx", "socat", "drop-proxy"}
RESIZE_REQUEST = b"\x1b[8;25;80t"
TOO_SMALL = 5


def process_name(pid, name):
    """The kernel's name of a process, or for an interpreter the name of its script."""
    if name in ("python3", "bash"):
        try:
            argv = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        except OSError:
            return name
        if len(argv) > 1 and not argv[1].startswith(b"-"):
            return os.path.basename(argv[1].decode("utf-8", "replace"))
    return name


def descendants():
    """{pid: name} of the living processes below this one (orphans come to it as well: it is
    their subreaper)."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        name, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
        if rest[0] != "Z":
            parents[int(entry)], names[int(entry)] = int(rest[1]), process_name(entry, name)
    found, todo = {}, [os.getpid()]
    while todo:
        parent = todo.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in found:
                found[pid] = names[pid]
                todo.append(pid)
    return found


def reap_orphans():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


class TerminalRun:
    """command on a pseudo-terminal of columns x rows that is its
    controlling terminal, in a session of its own (as a terminal emulator starts a shell);
    what it shows is collected in raw."""

    def __init__(self, command, columns, rows, env):
        self.master, slave = os.openpty()
        self.resize(columns, rows, slave)
        self.proc = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                     start_new_session=True, env=env,
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.raw = bytearray()
        self.stderr = b""
        self._lock = threading.Lock()
        self._reading = True
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def resize(self, columns, rows, fd=None):
        fcntl.ioctl(self.master if fd is None else fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def _read(self):
        while self._reading:
            if not select.select([self.master], [], [], 0.1)[0]:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self._lock:
                self.raw.extend(data)

    @property
    def text(self):
        with self._lock:
            return strip_escapes(bytes(self.raw))

    def wait_for(self, what, timeout):
        deadline = time.monotonic() + timeout
        while what not in self.text:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError(f"the terminal did not show {what!r}:\n{self.text[-2000:]}\n"
                                     f"--- stderr ---\n{self.finish_stderr()}")
            time.sleep(0.1)

    def type(self, data):
        os.write(self.master, data)

    def hang_up(self):
        """Closes the terminal: its side of the pseudo-terminal goes, which hangs up the
        run's session, and the session leader's SIGHUP to its group follows at once."""
        self._reading = False
        self._reader.join()
        os.close(self.master)
        self.master = None
        os.killpg(self.proc.pid, signal.SIGHUP)

    def finish_stderr(self, timeout=60):
        if self.proc.poll() is None:
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        if not self.stderr:
            self.stderr = self.proc.stderr.read()
            self.proc.stderr.close()
        return self.stderr.decode("utf-8", "replace")

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.finish_stderr()
        self._reading = False
        self._reader.join()
        if self.master is not None:
            os.close(self.master)
            self.master = None


class RunnerTest(unittest.TestCase):
    def setUp(self):
        if not image_under_test().is_file():
            self.fail(f"no firmware image at {image_under_test()}: build it with 'make image'")
        # Processes that the run leaves come to this one, so that none escapes the check.
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        self.work = Path(tempfile.mkdtemp(prefix="e2e-runner-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.addCleanup(self.kill_leftovers)
        # The runner's temporary folder: empty unless it leaves its work folder behind.
        self.tmp = self.work / "tmp"
        self.tmp.mkdir()
        self.env = dict(os.environ, TMPDIR=str(self.tmp))

    def kill_leftovers(self):
        for pid in descendants():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.2)
        reap_orphans()

    def start(self, args, columns=80, rows=25, command=(str(RUN_QEMU),)):
        """tools/run-qemu (or command) with args on a terminal of columns x rows."""
        if command[0] == str(RUN_QEMU):
            args = [*firmware_args(), *args]
        run = TerminalRun([*command, *args], columns, rows, self.env)
        self.addCleanup(run.close)
        return run

    def test_closed_terminal_leaves_nothing_behind(self):
        """The terminal closes while the recovery downloads through the proxy: the runner ends
        (SIGHUP's status), and with it QEMU, the web server, the proxy and the guest's socat
        connections; its work folder is gone and the stick holds the log of this run."""
        served, usb = self.work / "served", self.work / "usb"
        (usb / "MorvexLog").mkdir(parents=True)
        subprocess.run([str(REPO_ROOT / "tools" / "make-recovery-iso"), "--loader",
                        str(image_under_test().parent / "TestLoader.efi"), "--key", str(DEVELOPMENT_KEY),
                        *firmware_args(), "--padding", str(128 * 1048576), str(served)], check=True)
        run = self.start(["--image", str(image_under_test()), "--usb", str(usb), "--serve", str(served),
                          "--bios-version", BIOS_VERSION, "--prior-boot", PRIOR_BOOT,
                          "--drop-once", str(1 << 40), "--timeout", "240"])
        run.wait_for(MENU_KEYS, FIRST_SCREEN_TIMEOUT)
        run.type(b"\r")
        run.wait_for("Press F6 to cancel.", DOWNLOAD_TIMEOUT)
        deadline = time.monotonic() + 30
        while not RUN_PROCESSES <= set(descendants().values()):
            self.assertLess(time.monotonic(), deadline,
                            f"not all of {RUN_PROCESSES} run: {descendants()}\n{run.text[-3000:]}")
            time.sleep(0.2)

        run.hang_up()
        stderr = run.finish_stderr()
        self.assertEqual(run.proc.returncode, 128 + signal.SIGHUP, stderr)
        # The runner has stopped them all; on a loaded machine they may take a while to end.
        deadline = time.monotonic() + 30
        while descendants() and time.monotonic() < deadline:
            reap_orphans()
            time.sleep(0.2)
        self.assertEqual(descendants(), {}, f"left running after the runner ended\n{stderr}")
        self.assertEqual(list(self.tmp.iterdir()), [], stderr)
        log = (usb / "MorvexLog" / "boot.log").read_text(encoding="latin-1")
        self.assertIn("DEBUG: UefiMain(): User selected bootoption = [8]\n", log)

    def test_small_terminal_is_asked_to_grow_then_refused(self):
        """80x24 or 79x25: the runner asks the terminal to become 80x25 and, as this one does
        not, ends before QEMU starts with a message that says what to do; make run checks
        the same before it builds anything."""
        runner = [str(RUN_QEMU), "--image", str(image_under_test())]
        make_run = ["make", "-s", "-C", str(REPO_ROOT), "terminal-size"]
        # make ends with 2 when a command of its recipe fails.
        for columns, rows, command, status in [(80, 24, runner, TOO_SMALL), (79, 25, runner, TOO_SMALL),
                                               (40, 10, runner, TOO_SMALL), (80, 24, make_run, 2)]:
            with self.subTest(f"{command[0]} on {columns}x{rows}"):
                run = self.start(command[1:], columns, rows, command[:1])
                stderr = run.finish_stderr()
                self.assertEqual(run.proc.returncode, status, stderr)
                self.assertIn(RESIZE_REQUEST, run.raw)
                self.assertIn(f"this terminal is {columns}x{rows}", stderr)
                self.assertIn("at least 80 columns and 25 rows", stderr)
                self.assertNotIn("qemu-system-aar", descendants().values())

    def test_terminal_that_grows_when_asked_gets_the_run(self):
        """A terminal that follows the request to become 80x25 (as many emulators do) gets the
        run: the menu comes."""
        run = self.start(["--image", str(image_under_test()), "--timeout", "120"], 80, 24)
        deadline = time.monotonic() + 10
        while RESIZE_REQUEST not in run.raw:
            self.assertLess(time.monotonic(), deadline, "no request to grow")
            time.sleep(0.05)
        run.resize(80, 25)
        run.wait_for(MENU_KEYS, FIRST_SCREEN_TIMEOUT)


if __name__ == "__main__":
    run_tests()
