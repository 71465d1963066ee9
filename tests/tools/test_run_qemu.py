#!/usr/bin/env python3
"""tools/run-qemu with a stand-in for QEMU that records its command line, writes a file onto
the USB stick and, when stopped, takes its time to end: the machine that the options make,
the refusals of bad command lines, QEMU's exit status passed on, and the clean-up that
SIGTERM starts and further signals cannot cut short (QEMU stopped, the stick copied back,
the work folder gone)."""

import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
RUN_QEMU = ROOT / "tools" / "run-qemu"

# Records its arguments and the launcher's settings, writes guest.txt onto the stick, then
# ends with STANDIN_STATUS or, without it, runs until SIGTERM, which ends it a second later.
STANDIN = r"""#!/bin/bash
printf '%s\n' "$@" >"$STANDIN_DIR/args"
for arg in "$@"; do
  case $arg in
    *fat:rw:*) cp "${arg##*fat:rw:}/maker-firmware.txt" "$STANDIN_DIR/" 2>/dev/null ;;
    *id=usbstick*) image=${arg##*file=}; echo "from the guest" >"$STANDIN_DIR/guest.txt"
                   mcopy -i "${image%%,*}" "$STANDIN_DIR/guest.txt" ::/guest.txt ;;
  esac
done
echo started >"$STANDIN_DIR/started"
[[ -z ${STANDIN_STATUS:-} ]] || exit "$STANDIN_STATUS"
sleep 60 >/dev/null 2>&1 &
trap 'kill $!; sleep 1; echo >"$STANDIN_DIR/ended"; exit 0' TERM
wait $!
"""


class RunQemuTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="run-qemu-test-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        qemu = self.dir / "qemu"
        qemu.write_text(STANDIN)
        qemu.chmod(qemu.stat().st_mode | stat.S_IXUSR)
        (self.dir / "tmp").mkdir()
        self.image = self.dir / "CloudServices.efi"
        self.image.write_bytes(b"MZ image")
        (self.dir / "MakerFirmware.efi").write_bytes(b"MZ launcher")
        self.env = dict(os.environ, QEMU=str(qemu), STANDIN_DIR=str(self.dir), TMPDIR=str(self.dir / "tmp"))

    def start(self, *args, **env):
        return subprocess.Popen([str(RUN_QEMU), "--image", str(self.image), *args], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=dict(self.env, **env))

    def run_to_end(self, *args, **env):
        """(status, standard error) of a run whose QEMU ends at once."""
        run = self.start(*args, STANDIN_STATUS=env.pop("status", "0"), **env)
        _, stderr = run.communicate(timeout=60)
        return run.returncode, stderr

    def qemu_args(self):
        return (self.dir / "args").read_text().splitlines()

    def assert_sequence(self, args, expected):
        starts = [i for i in range(len(args)) if args[i:i + len(expected)] == expected]
        self.assertTrue(starts, f"{expected} not in QEMU's arguments:\n{args}")

    def test_the_options_make_the_machine(self):
        stick = self.dir / "stick"
        status, stderr = self.run_to_end("--usb", str(stick), "--disk", str(self.dir / "disk"), "--nic=two",
                                         "--graphics", "virtio-gpu", "--bios-version", "0,1", "--prior-boot", "01,2",
                                         "--language", "fr-FR", "--", "-d", "guest_errors")
        self.assertEqual(status, 0, stderr)
        args = self.qemu_args()
        # The disks' boot indexes follow the boot disk's, the cards' the disks'.
        for expected in (["-device", "virtio-blk-pci,drive=bootdisk,bootindex=0"],
                         ["-device", "usb-storage,bus=xhci.0,drive=usbstick,removable=on,bootindex=1"],
                         ["-device", "virtio-blk-pci,drive=datadisk,bootindex=2"],
                         ["-device", "virtio-net-pci,netdev=net0,id=nic0,romfile=,bootindex=3"],
                         ["-device", "virtio-net-pci,netdev=net1,id=nic1,romfile=,bootindex=4"],
                         ["-device", "virtio-gpu-pci"],
                         ["-smbios", "type=0,version=0,,1"],
                         ["-chardev", "stdio,id=console,signal=off", "-serial", "chardev:console", "-d", "guest_errors"]):
            self.assert_sequence(args, expected)
        self.assertEqual(args[-2:], ["-d", "guest_errors"])
        self.assertEqual((self.dir / "maker-firmware.txt").read_text(),
                         "# Written by tools/run-qemu for the launcher.\nprior-boot=1,2\nplatform-lang=fr-FR\n")
        self.assertEqual((stick / "guest.txt").read_text(), "from the guest\n")
        self.assertEqual(list((self.dir / "tmp").iterdir()), [])

    def test_bad_command_lines_are_refused(self):
        cases = [
            (["--bogus"], "run-qemu: unknown option '--bogus' (see --help)\n"),
            (["--usb"], "run-qemu: --usb needs a value (see --help)\n"),
            (["--firmware=2019"], "run-qemu: --firmware needs one of 2022.11 2025.02, not '2019'\n"),
            (["--secure-boot=yes"], "run-qemu: --secure-boot takes no value\n"),
            (["--prior-boot", "256,1"], "run-qemu: --prior-boot needs two bytes B0,B1 (0 to 255) or 'error', not '256,1'\n"),
            (["--latency", "10"], "run-qemu: --latency needs a network card (--nic or --serve)\n"),
            (["--server-log", "x"], "run-qemu: --untrusted-server, --server-log, --server-error-log, --drop-once, "
                                    "--proxy-option and --server-option need --serve\n"),
            (["--image", "/nowhere.efi"], "run-qemu: no image at /nowhere.efi (build it with 'make image' or pass --image)\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, stderr = self.run_to_end(*args)
                self.assertEqual((status, stderr), (2, message))
                self.assertFalse((self.dir / "args").exists())

    def test_qemu_status_and_timeout(self):
        self.assertEqual(self.run_to_end(status="7")[0], 7)
        run = self.start("--timeout", "0.5")
        _, stderr = run.communicate(timeout=60)
        self.assertEqual(run.returncode, 124)
        self.assertIn("run-qemu: stopping QEMU after the timeout of 0.5 s\n", stderr)

    def test_signals_during_the_clean_up_do_not_cut_it_short(self):
        """SIGTERM starts the clean-up; the signals that follow while QEMU takes its second to
        end change nothing: the status is SIGTERM's and the stick still comes back."""
        stick = self.dir / "stick"
        run = self.start("--usb", str(stick))
        deadline = time.monotonic() + 30
        while not (self.dir / "started").exists():
            self.assertLess(time.monotonic(), deadline, "QEMU's stand-in did not start")
            time.sleep(0.05)
        run.send_signal(signal.SIGTERM)
        for again in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            time.sleep(0.2)
            run.send_signal(again)
        _, stderr = run.communicate(timeout=60)
        self.assertEqual((run.returncode, stderr), (128 + signal.SIGTERM, ""))
        self.assertTrue((self.dir / "ended").exists(), "run-qemu ended before QEMU")
        self.assertEqual((stick / "guest.txt").read_text(), "from the guest\n")
        self.assertEqual(list((self.dir / "tmp").iterdir()), [])


if __name__ == "__main__":
    unittest.main()
