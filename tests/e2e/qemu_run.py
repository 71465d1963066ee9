"""The end-to-end scenarios' view of the QEMU driver (tools/qemudrive): the run of
tools/run-qemu (QemuRun), the keys, the screen, and the image and firmware generation under
test, which run_tests() takes off the command line.

    with QemuRun(image_under_test(), usb=stick_dir, timeout=120) as run:
        run.wait_for("Press any key")
        run.send_keys("1", ENTER)

See tools/qemudrive/driver.py. Needs Debian's python3-pyte; when the interpreter running
this lacks it, importing this module runs the script again with Debian's /usr/bin/python3.
"""

import argparse
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from qemudrive.driver import (DEFAULT_IMAGE, REPO_ROOT, RUN_QEMU, QemuRun, RunError,  # noqa: E402,F401
                              choose_under_test, firmware_args, firmware_under_test, image_under_test)
from qemudrive.keys import BACKSPACE, DOWN, ENTER, ESC, F1, F6, KEYS, TAB, UP, Key  # noqa: E402,F401
from qemudrive.screen import (BOX_ASCII, EFI_TO_ANSI, ScreenShot, describe_attribute, strip_escapes,  # noqa: E402,F401
                              terminal_text)


def image_with_connections(count):
    """The image under test as built with CLOUD_DOWNLOAD_CONNECTIONS=count, which the firmware
    build puts beside it (CloudServices.connections-N.efi for N = 1, 2, 4, 8)."""
    image = image_under_test()
    return image.with_name(f"{image.stem}.connections-{count}{image.suffix}")


def run_tests():
    """unittest's main, after taking --image PATH and --firmware GENERATION off the command
    line."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--image", type=Path)
    parser.add_argument("--firmware")
    args, rest = parser.parse_known_args()
    choose_under_test(args.image, args.firmware)
    unittest.main(argv=[sys.argv[0]] + rest)
