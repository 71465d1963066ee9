#!/usr/bin/env python3
"""Start-up on the emulated PC: from the boot manager's "BdsDxe: starting" line on the serial
console, when the firmware starts the image, to the menu's key line, on plain AAVMF, without a
USB stick and with the log stick (debug mode: every message is appended to the log file, which
stays open, and flushed to the stick before the call returns). What comes before the image's
first output (the stick's detection and the first log lines, which the console does not show)
counts as well; .before-output figures give that part alone.

    bench/e2e/bench_startup.py [--build DIR] [--rounds N] [--firmware GEN]

Also the firmware's own part: from QEMU's start to that line, without the stick.
Prints FIGURE lines, the medians of N rounds; fails only when a run fails.
"""

import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from figures import REPO_ROOT, RunError, console_time, print_figure  # noqa: E402
from qemudrive.driver import QemuRun  # noqa: E402
from scenario_texts import MENU_KEYS  # noqa: E402
from served_run import FIRST_SCREEN_TIMEOUT  # noqa: E402

RUN_TIMEOUT = 180
IMAGE_STARTED = re.compile(rb"BdsDxe: starting [^\r\n]*\r?\n")


def measure(image, usb):
    """(seconds from the boot manager's starting line to the menu, seconds of that before the
    image's first output, seconds from QEMU's start to that line)."""
    with QemuRun(image, usb=usb, timeout=RUN_TIMEOUT) as run:
        run.wait_for(MENU_KEYS, FIRST_SCREEN_TIMEOUT)
        started = IMAGE_STARTED.search(run.raw)
        if started is None:
            raise RunError(f"the boot manager never said it starts the image{run.context()}")
        starting = run.arrival(started.end() - 1)
        first_output = run.arrival(started.end())
        menu, _ = console_time(run, MENU_KEYS.encode(), started.end())
    return menu - starting, first_output - starting, starting - run.started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO_ROOT / "build" / "firmware",
                        help="the firmware build (CloudServices.efi)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--firmware", help="the firmware generation (tools/run-qemu --firmware)")
    args = parser.parse_args()
    if args.firmware:
        os.environ["CLOUD_E2E_FIRMWARE"] = args.firmware
    image = args.build / "CloudServices.efi"
    work = Path(tempfile.mkdtemp(prefix="bench-startup-"))
    try:
        plain, logged, firmware = [], [], []
        for _ in range(args.rounds):
            *application, before = measure(image, None)
            plain.append(application)
            firmware.append(before)
            usb = work / "usb"
            shutil.rmtree(usb, ignore_errors=True)
            (usb / "MorvexLog").mkdir(parents=True)
            logged.append(measure(image, usb)[:2])
            log_lines = (usb / "MorvexLog" / "boot.log").read_text(encoding="latin-1").count("\n")
        print_figure("startup.firmware", statistics.median(firmware), "s")
        for name, runs in [("plain", plain), ("usb-log", logged)]:
            print_figure(f"startup.{name}", statistics.median(total for total, _ in runs), "s")
            print_figure(f"startup.{name}.before-output", statistics.median(before for _, before in runs), "s")
            if len(runs) > 1:
                print_figure(f"startup.{name}.spread", max(t for t, _ in runs) - min(t for t, _ in runs), "s")
        print_figure("startup.usb-log.lines", log_lines, "lines")
        print_figure("startup.usb-log-to-plain", statistics.median(total for total, _ in logged) /
                     statistics.median(total for total, _ in plain), "x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
