#!/usr/bin/env python3
"""A firmware crash ends a scenario's wait at once, as a crash: the image with an undefined
instruction at its entry point, which the firmware answers with its exception dump.

    python3 tests/e2e/test_crash.py [--image PATH] [unittest arguments]
"""

import re
import shutil
import struct
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import QemuRun, RunError, image_under_test, run_tests  # noqa: E402
from scenario_texts import MENU_KEYS  # noqa: E402

# Seconds: the runner's backstop and a wait far longer than a boot to the menu takes.
RUN_TIMEOUT = 240
MENU_TIMEOUT = 180

# UDF #0: an undefined instruction in A64.
UNDEFINED_INSTRUCTION = b"\0\0\0\0"


def with_undefined_entry(image, path):
    """Writes image to path with an undefined instruction at its entry point."""
    data = bytearray(image.read_bytes())
    header = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, header + 6)[0]
    optional_size = struct.unpack_from("<H", data, header + 20)[0]
    entry = struct.unpack_from("<I", data, header + 24 + 16)[0]
    for at in range(header + 24 + optional_size, header + 24 + optional_size + 40 * sections, 40):
        size, address, _, file_offset = struct.unpack_from("<IIII", data, at + 8)
        if address <= entry < address + size:
            offset = file_offset + entry - address
            data[offset:offset + 4] = UNDEFINED_INSTRUCTION
            path.write_bytes(data)
            return path
    raise ValueError(f"no section of {image} holds its entry point")


class CrashTest(unittest.TestCase):
    def test_exception_dump_ends_the_wait(self):
        if not image_under_test().is_file():
            self.fail(f"no firmware image at {image_under_test()}: build it with 'make image'")
        folder = Path(tempfile.mkdtemp(prefix="e2e-crash-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        image = with_undefined_entry(image_under_test(), folder / "Crashing.efi")
        started = time.monotonic()
        with QemuRun(image, timeout=RUN_TIMEOUT) as run, self.assertRaises(RunError) as raised:
            run.wait_for(MENU_KEYS, MENU_TIMEOUT)
        crashed = r"^the firmware crashed \('Synchronous Exception at 0x[0-9A-F]{16}'\) before it showed"
        self.assertRegex(str(raised.exception), re.compile(crashed))
        print(f"--- the crash ended the wait after {time.monotonic() - started:.1f} s ---", flush=True)


if __name__ == "__main__":
    run_tests()
