#!/usr/bin/env python3
"""tools/qemudrive: the crash tripwire on a recorded console (the menu, then the firmware's
exception dump) and a run that ends its waits there; the monitor client against a scripted
QMP server; the translation of a terminal's keys."""

import json
import os
import shutil
import socket
import stat
import sys
import tempfile
import threading
import unittest
from pathlib import Path
from unittest import mock

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
from qemudrive import driver  # noqa: E402
from qemudrive.keys import FIRMWARE, KeyTranslator  # noqa: E402
from qemudrive.monitor import Monitor, MonitorError  # noqa: E402
from qemudrive.tripwire import Tripwire  # noqa: E402

# The console of a boot to the menu as QEMU wrote it, then the dump of a data abort.
CRASHED_CONSOLE = Path(__file__).resolve().parent / "logs" / "menu-then-exception.console"
EXCEPTION_LINE = "Synchronous Exception at 0x00000000BE4A1F3C"
MENU_KEYS = "ENTER to select option. F6 to exit."


def feed_in_pieces(data, size):
    watch = Tripwire()
    answers = [watch.feed(data[at:at + size]) for at in range(0, len(data), size)]
    return watch, answers


class TripwireTest(unittest.TestCase):
    def test_exception_dump_found_however_the_reads_cut_it(self):
        console = CRASHED_CONSOLE.read_bytes()
        for size in (1, 7, 64, 4096, len(console)):
            with self.subTest(size=size):
                watch, answers = feed_in_pieces(console, size)
                self.assertEqual(watch.crash, EXCEPTION_LINE)
                first = next(i for i, answer in enumerate(answers) if answer)
                # Not before the dump's line has come, and kept from then on.
                self.assertGreaterEqual((first + 1) * size, console.index(b"Synchronous") + 20)
                self.assertTrue(all(answers[first:]))

    def test_crash_texts_and_texts_that_are_none(self):
        menu = CRASHED_CONSOLE.read_bytes().split(b"\r\n\r\nSynchronous")[0]
        cases = [
            (b"ASSERT [CloudServices] /src/base/Log.cpp(88): Buffer != ((void *) 0)\r\n",
             "ASSERT [CloudServices] /src/base/Log.cpp(88): Buffer != ((void *) 0)"),
            (b"\x1b[0m\x1b[37m\x1b[40mASSERT Log.c(12): Length > 0\r\n", "ASSERT Log.c(12): Length > 0"),
            (b"\r\nASSERT_EFI_ERROR (Status = Not Found)\r\n", "ASSERT_EFI_ERROR (Status = Not Found)"),
            (b"\x1b[05;10HSError Exception at 0x0000000040001000\r\n", "SError Exception at 0x0000000040001000"),
            (menu, None),
            (b"DEBUG: ASSERT checks are off in this build\r\n", None),
            (b"Exception at the menu: none\r\n", None),
        ]
        for data, crash in cases:
            with self.subTest(data=data[-60:]):
                self.assertEqual(Tripwire().feed(data), crash)


class CrashedRunTest(unittest.TestCase):
    """A run whose console is the recorded one: a runner that writes it and then hangs, as a
    crashed firmware leaves QEMU."""

    def setUp(self):
        folder = Path(tempfile.mkdtemp(prefix="qemudrive-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        runner = folder / "run-qemu"
        runner.write_text(f"#!/bin/sh\ncat '{CRASHED_CONSOLE}'\nexec sleep 120\n")
        runner.chmod(runner.stat().st_mode | stat.S_IXUSR)
        patch = mock.patch.object(driver, "RUN_QEMU", runner)
        patch.start()
        self.addCleanup(patch.stop)

    def test_every_wait_ends_at_the_crash(self):
        waits = [
            ("wait_for", lambda run: run.wait_for("Version 9.9", timeout=100)),
            ("wait_for_screen", lambda run: run.wait_for_screen("Version 9.9", timeout=100)),
            ("wait_exit", lambda run: run.wait_exit(timeout=100)),
        ]
        for name, wait in waits:
            with self.subTest(wait=name), driver.QemuRun(image="/nowhere.efi") as run:
                run.wait_for(MENU_KEYS, timeout=100)  # what came before the crash is still found
                with self.assertRaises(driver.RunError) as raised:
                    wait(run)
                self.assertIn(f"the firmware crashed ('{EXCEPTION_LINE}')", str(raised.exception))
                self.assertEqual(run.crash, EXCEPTION_LINE)


class PassingScreenTest(unittest.TestCase):
    """A screen wait sees a state that one write of the console both draws and replaces, as
    a busy machine's reads bring a row and the next attempt's overwriting of it together."""

    def test_a_row_overwritten_in_the_same_read_is_seen(self):
        folder = Path(tempfile.mkdtemp(prefix="qemudrive-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        runner = folder / "run-qemu"
        rows = "".join(f"\\033[3;1Hretries left: {left}" for left in (5, 4, 3))
        runner.write_text(f"#!/bin/sh\nprintf 'ready\\r\\n'\nsleep 1\nprintf '{rows}\\033[3;1Hgiven up       '\n"
                          f"exec sleep 120\n")
        runner.chmod(runner.stat().st_mode | stat.S_IXUSR)
        with mock.patch.object(driver, "RUN_QEMU", runner), driver.QemuRun(image="/nowhere.efi") as run:
            run.wait_for("ready", timeout=30)
            shot = run.wait_for_screen(lambda shot: shot.row(2).startswith("retries left: 4"), timeout=30)
            self.assertEqual(shot.row(2).rstrip(), "retries left: 4")
            self.assertEqual(run.wait_for_screen("given up", timeout=30).row(2).rstrip(), "given up")


class MonitorTest(unittest.TestCase):
    """The client against a server that answers as QEMU's does, events among the answers."""

    def serve(self, answers):
        folder = tempfile.mkdtemp(prefix="qmp-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        path = os.path.join(folder, "qmp")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        listener.listen(1)
        self.requests = []

        def run():
            connection, _ = listener.accept()
            with connection, connection.makefile("rw", encoding="utf-8") as stream:
                stream.write('{"QMP": {"version": {}, "capabilities": []}}\n')
                stream.flush()
                for answer in answers:
                    line = stream.readline()
                    if not line:
                        return
                    self.requests.append(json.loads(line))
                    stream.write("".join(json.dumps(reply) + "\n" for reply in answer))
                    stream.flush()
            listener.close()

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 5)
        return path

    def test_commands_answered_past_events_and_errors_raised(self):
        path = self.serve([
            [{"return": {}}],
            [{"event": "NIC_RX_FILTER_CHANGED", "data": {}}, {"return": [{"name": "usb0"}]}],
            [{"error": {"class": "DeviceNotFound", "desc": "Device 'nic9' not found"}}],
        ])
        with Monitor.connect(path) as monitor:
            self.assertEqual(monitor.call("qom-list", path="/machine"), [{"name": "usb0"}])
            with self.assertRaisesRegex(MonitorError, "nic9' not found"):
                monitor.call("set_link", name="nic9", up=False)
        self.assertEqual(self.requests, [
            {"execute": "qmp_capabilities"},
            {"execute": "qom-list", "arguments": {"path": "/machine"}},
            {"execute": "set_link", "arguments": {"name": "nic9", "up": False}},
        ])

    def test_closed_monitor_and_missing_one(self):
        path = self.serve([[{"return": {}}]])
        with Monitor.connect(path) as monitor, self.assertRaisesRegex(MonitorError, "^QMP cont: "):
            monitor.call("cont")
        with self.assertRaisesRegex(MonitorError, "QEMU ended before its monitor answered"):
            Monitor.connect(path + ".none", alive=lambda: False)


class KeyTranslatorTest(unittest.TestCase):
    def test_terminal_keys_become_the_firmwares(self):
        cases = [
            (b"\x1b[17~", FIRMWARE["F6"]),          # VT220 style
            (b"\x1bOA", FIRMWARE["Up"]),            # application cursor mode
            (b"\x1b[1;5A", FIRMWARE["Up"]),         # with Ctrl
            (b"\x1b[[C", FIRMWARE["F3"]),           # the Linux console
            (b"\x1b[3~", FIRMWARE["Delete"]),
            (b"\x1bOu", FIRMWARE["F6"]),            # the firmware's own, unchanged
            (b"\x1b[?", FIRMWARE["PageUp"]),
            (b"a\nb\r\nc", b"a\rb\rc"),             # LF is Enter; CR LF one Enter
            (b"\x1b\x1b[B", b"\x1b" + FIRMWARE["Down"]),
            (b"\x01x", b"\x01x"),                   # Ctrl-A X for QEMU's multiplexer
        ]
        for typed, sent in cases:
            with self.subTest(typed=typed):
                whole = KeyTranslator()
                self.assertEqual(whole.feed(typed) + whole.flush(), sent)
                pieces = KeyTranslator()
                self.assertEqual(b"".join(pieces.feed(bytes([b])) for b in typed) + pieces.flush(), sent)

    def test_lone_escape_waits_then_goes_on(self):
        keys = KeyTranslator(timeout=0.1)
        self.assertEqual(keys.feed(b"\x1b", now=5.0), b"")
        self.assertEqual(keys.deadline(), 5.1)
        self.assertEqual(keys.flush(), b"\x1b")
        self.assertIsNone(keys.deadline())


if __name__ == "__main__":
    unittest.main()
