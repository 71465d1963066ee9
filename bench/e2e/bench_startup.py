#!/usr/bin/env python3
"""Start-up on the emulated PC: from the image's first output on the serial console (the first
byte after the boot manager's "BdsDxe: starting" line) to the menu's key line, on plain AAVMF,
without a USB stick and with the log stick (debug mode: every message opens, appends to and
closes the log file).

    bench/e2e/bench_startup.py [--build DIR] [--rounds N]

Prints FIGURE lines, the medians of N rounds; fails only when a run fails.
"""

import argparse
import re
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from figures import REPO_ROOT, RunError, console_time, print_figure  # noqa: E402
from qemu_run import QemuRun  # noqa: E402
from served_run import FIRST_SCREEN_TIMEOUT, MENU_KEYS  # noqa: E402

RUN_TIMEOUT = 180
IMAGE_STARTED = re.compile(rb"BdsDxe: starting [^\r\n]*\r?\n")


def measure(image, usb):
    """Seconds from the image's first output to the menu."""
    with QemuRun(image, usb=usb, timeout=RUN_TIMEOUT) as run:
        run.wait_for(MENU_KEYS, FIRST_SCREEN_TIMEOUT)
        started = IMAGE_STARTED.search(run.raw)
        if started is None:
            raise RunError(f"the boot manager never said it starts the image{run.context()}")
        first_output = run.arrival(started.end())
        menu, _ = console_time(run, MENU_KEYS.encode(), started.end())
    return menu - first_output


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO_ROOT / "build" / "firmware",
                        help="the firmware build (CloudServices.efi)")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    image = args.build / "CloudServices.efi"
    work = Path(tempfile.mkdtemp(prefix="bench-startup-"))
    try:
        plain, logged = [], []
        for _ in range(args.rounds):
            plain.append(measure(image, None))
            usb = work / "usb"
            shutil.rmtree(usb, ignore_errors=True)
            (usb / "MorvexLog").mkdir(parents=True)
            logged.append(measure(image, usb))
            log_lines = (usb / "MorvexLog" / "boot.log").read_text(encoding="latin-1").count("\n")
        print_figure("startup.plain", statistics.median(plain), "s")
        print_figure("startup.usb-log", statistics.median(logged), "s")
        print_figure("startup.usb-log.lines", log_lines, "lines")
        print_figure("startup.usb-log-to-plain", statistics.median(logged) / statistics.median(plain), "x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
