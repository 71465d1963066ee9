#!/usr/bin/env python3
"""The application's start-up on the emulated PC, from power-on to its cold reset: the
debug log that it keeps on a USB stick's MorvexLog folder.

    python3 tests/e2e/test_spine.py [--image PATH] [unittest arguments]

The image is the one `make image` builds (default build/firmware/CloudServices.efi, or
$CLOUD_E2E_IMAGE, or --image). A missing image fails the tests.
"""

import os
import re
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import F6, image_under_test, QemuRun, run_tests  # noqa: E402
from scenario_texts import MENU_KEYS  # noqa: E402

# Seconds: the whole run as the runner's backstop, the wait for the menu, for the
# application's last line after F6, and for the reset after it. One boot takes about 1.5 s.
RUN_TIMEOUT = 150
MENU_TIMEOUT = 90
TERMINATED_TIMEOUT = 30
RESET_TIMEOUT = 30

TERMINATED = "Application terminated [0]"

START_LINES = [
    "DEBUG: UefiMain(): Start\n",
    "DEBUG: Initialize(): Debug logging is enabled\n",
    # The download registry's head, made after the classification and before the banner.
    re.compile(r"Allocate: UefiMain\(\) ListheadFileData [0-9a-f]+\n"),
    # The firmware's console starts in mode 1.
    "DEBUG: UefiMain(): Original Text Mode = 1\n",
]
BANNER = [
    "======================================================\n",
    "|        Morvex Cloud Services\n",
    "|        DEBUG MODE, Version 1.8.004AD (Jan 15, 2025)\n",
    "|        For Morvex approved purposes only\n",
    "======================================================\n",
]
MAP_COUNT = re.compile(r"DEBUG_MEMORY_MAP: DescriptorVersion\[1\] Count\[(\d+)\]\n")
MAP_HEADER = "___________START______________PAGE_______________END_TYPE_ATTRIB\n"
# "%16lx  %16lx  %16lx    %2x      %2x\n"; the widths of the first three are checked apart.
MAP_LINE = re.compile(r"( *[0-9a-f]+)  ( *[0-9a-f]+)  ( *[0-9a-f]+)    ( [0-9a-f]|[0-9a-f]{2,})      ( [0-9a-f]|[0-9a-f]{2,})\n")
MAP_TOTAL = re.compile(r"DEBUG_MEMORY_MAP: Available ConventionalMemory Total \(<4GB\)\[(-?\d+)\]\n")
EFI_CONVENTIONAL_MEMORY = 7


def as_int32(value):
    """What %d prints of a wider number: its low 32 bits as a signed value."""
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def index_of(lines, wanted, start):
    """The index of the first line from start on that equals wanted, or that a regex
    matches in full; -1 when none."""
    for i in range(start, len(lines)):
        if (wanted.fullmatch(lines[i]) if isinstance(wanted, re.Pattern) else lines[i] == wanted):
            return i
    return -1


def tree(root):
    """The files and folders under root, as sorted relative paths (folders end in /)."""
    entries = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = Path(dirpath).relative_to(root)
        entries += [f"{rel / d}/" for d in dirnames] + [str(rel / f) for f in filenames]
    return sorted(e.removeprefix("./") for e in entries)


class SpineTest(unittest.TestCase):
    def setUp(self):
        if not image_under_test().is_file():
            self.fail(f"no firmware image at {image_under_test()}: build it with 'make image'")
        work = tempfile.TemporaryDirectory(prefix="e2e-spine-")
        self.addCleanup(work.cleanup)
        self.work = Path(work.name)

    def folder(self, name, files=()):
        """A folder under the test's temporary one, holding files: {relative path: bytes},
        a path ending in / for an empty folder."""
        root = self.work / name
        root.mkdir()
        for rel, data in dict(files).items():
            path = root / rel
            if rel.endswith("/"):
                path.mkdir(parents=True, exist_ok=True)
            else:
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(data)
        return root

    def boot_to_reset(self, **devices):
        """One run to the menu and, with F6, to the application's reset; its transcript is
        printed for the log."""
        with QemuRun(image_under_test(), timeout=RUN_TIMEOUT, **devices) as run:
            try:
                run.wait_for_screen(MENU_KEYS, MENU_TIMEOUT)
                run.send_keys(F6)
                run.wait_for(TERMINATED, TERMINATED_TIMEOUT)
                self.assertEqual(run.wait_exit(RESET_TIMEOUT), 0, f"runner status{run.context()}")
            finally:
                print(f"--- serial console ({run.elapsed():.1f} s) ---\n{run.text}\n---", flush=True)
        return run

    def assert_boot_log(self, data):
        """data is one boot's lines of boot.log: the start lines, the banner and the memory
        map, in that order."""
        self.assertNotIn(b"\0", data, "boot.log holds NUL bytes (UCS-2 text?)")
        for bom in (b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff"):
            self.assertFalse(data.startswith(bom), "boot.log starts with a byte-order mark")
        lines = data.decode("latin-1").splitlines(keepends=True)

        at = 0
        for wanted in START_LINES:
            found = index_of(lines, wanted, at)
            self.assertGreaterEqual(found, 0, f"{wanted!r} missing (in this order) from\n{data!r}")
            at = found + 1
        found = index_of(lines, BANNER[0], at)
        self.assertGreaterEqual(found, 0, f"no banner after the start lines in\n{data!r}")
        self.assertEqual(lines[found:found + len(BANNER)], BANNER)
        at = found + len(BANNER)

        found = index_of(lines, MAP_COUNT, at)
        self.assertGreaterEqual(found, 0, f"no memory map after the banner in\n{data!r}")
        count = int(MAP_COUNT.fullmatch(lines[found]).group(1))
        self.assertGreater(count, 0)
        self.assertEqual(lines[found + 1:found + 2], [MAP_HEADER])
        rows = lines[found + 2:found + 2 + count]
        self.assertEqual(len(rows), count, "fewer memory map lines than Count")

        conventional_below_4g = 0
        for row in rows:
            match = MAP_LINE.fullmatch(row)
            self.assertIsNotNone(match, f"memory map line {row!r}")
            for field in match.groups()[:3]:
                self.assertEqual(len(field), 16, f"hex field not 16 wide in {row!r}")
            start, pages, end, kind, _attribute = (int(g, 16) for g in match.groups())
            self.assertEqual(end, start + pages * 4096, f"END != START + PAGES*4096 in {row!r}")
            if kind == EFI_CONVENTIONAL_MEMORY and start <= 0xFFFFFFFF:
                conventional_below_4g += pages * 4096
        self.assertGreater(conventional_below_4g, 0, "no conventional memory below 4 GiB listed")

        total_line = lines[found + 2 + count] if found + 2 + count < len(lines) else ""
        total = MAP_TOTAL.fullmatch(total_line)
        self.assertIsNotNone(total, f"no total right after the memory map lines: {total_line!r}")
        self.assertEqual(int(total.group(1)), as_int32(conventional_below_4g),
                         f"total of the type-7 lines below 4 GiB is {conventional_below_4g:#x}")

    def test_log_on_usb_stick_only(self):
        """A stick with MorvexLog gets the boot log; a non-USB disk with MorvexLog gets
        nothing."""
        usb = self.folder("usb", {"MorvexLog/": b""})
        disk = self.folder("disk", {"MorvexLog/": b""})
        self.boot_to_reset(usb=usb, disk=disk)

        log = usb / "MorvexLog" / "boot.log"
        self.assertTrue(log.is_file(), f"no MorvexLog/boot.log on the stick: {tree(usb)}")
        outside = [e for e in tree(usb) if not e.startswith("MorvexLog/")]
        self.assertEqual(outside, [], "written outside MorvexLog")
        self.assert_boot_log(log.read_bytes())
        self.assertEqual(tree(disk), ["MorvexLog/"], "the non-USB disk was written")

    def test_stick_without_log_folder_is_not_written(self):
        files = {"README.TXT": b"not a log folder\r\n", "Other/notes.txt": b"keep\n"}
        usb = self.folder("usb", files)
        self.boot_to_reset(usb=usb)

        self.assertEqual(tree(usb), ["Other/", "Other/notes.txt", "README.TXT"])
        for rel, data in files.items():
            self.assertEqual((usb / rel).read_bytes(), data, rel)

    def test_log_appended_to_existing(self):
        old = b"DEBUG: an earlier boot's line\nDEBUG: and its last one\n"
        usb = self.folder("usb", {"MorvexLog/boot.log": old})
        self.boot_to_reset(usb=usb)

        data = (usb / "MorvexLog" / "boot.log").read_bytes()
        self.assertTrue(data.startswith(old), f"the earlier text was not kept at the start:\n{data[:200]!r}")
        self.assertGreater(len(data), len(old), "nothing was appended")
        self.assert_boot_log(data[len(old):])


    def test_unwritable_stick_is_told_once(self):
        """A stick with MorvexLog whose boot.log cannot be written: the console says
        "GetUsbFileHandle Open failed" once, the menu comes and the run goes on without a log
        (debug mode off: F6 prints no "Exit App Selected"); the stick is left as it was."""
        old = b"DEBUG: an earlier boot's line\n"
        cases = [
            ("boot.log read-only", {"MorvexLog/boot.log": old}, ["--usb-read-only", "MorvexLog/boot.log"]),
            ("the stick write-protected", {"MorvexLog/boot.log": old}, ["--usb-write-protected"]),
            ("MorvexLog a file", {"MorvexLog": old}, []),
        ]
        for label, files, options in cases:
            with self.subTest(label):
                usb = self.folder(label.replace(" ", "-"), files)
                run = self.boot_to_reset(usb=usb, extra_args=options)
                self.assertEqual(run.text.count("GetUsbFileHandle Open failed"), 1, run.context())
                self.assertNotIn("Exit App Selected", run.text)
                self.assertEqual(tree(usb), sorted(f.rstrip("/") for f in files) if "MorvexLog" in files
                                 else ["MorvexLog/", "MorvexLog/boot.log"])
                rel = next(iter(files))
                self.assertEqual((usb / rel).read_bytes(), old, f"{rel} changed")


if __name__ == "__main__":
    run_tests()
