#!/usr/bin/env python3
"""What row 3 of the dialog tells while the cloud recovery downloads on the emulated PC, with no
log stick (outside debug mode, where the row is not the host's): the bytes so far and the
total, the rate and the time left of a large recovery image, redrawn at most once a second;
then, once tools/drop-proxy cuts its connection, the lost connection and the automatic retries
left during the pause, and the image resumed and booted. A server that refuses the range
(416) gets five immediate restarts, each telling the retries left, then the failure screen.

    python3 tests/e2e/test_download_status.py [--image PATH] [unittest arguments]
"""

import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import ENTER, F6, run_tests  # noqa: E402
from scenario_texts import DIALOG_COLUMN, DIALOG_ROW, DIALOG_WIDTH, DOWNLOAD_FAILED, RETRY  # noqa: E402
from recovery_run import PLAIN, WIRED_IMAGE, RecoveryRunTest  # noqa: E402
from served_run import DOWNLOAD_TIMEOUT, RESET_TIMEOUT, SCREEN_TIMEOUT  # noqa: E402

# A padding that makes the download take several seconds here.
PADDING = 32 * 1048576
SIZE = r"\d+(?:\.\d)? [kMGTPE]?B"
STATUS = re.compile(rf"({SIZE}) of ({SIZE})(?:, ({SIZE})/s(?:, (\d+(?::\d\d)+) left)?)?")
LOST = "Connection lost or refused, retrying in 2 s (retries left: {})"
REFUSED = "Resume refused by the server, starting over (retries left: {})"
UNITS = {"B": 1, "kB": 1e3, "MB": 1e6, "GB": 1e9, "TB": 1e12, "PB": 1e15, "EB": 1e18}


def shown_size(size):
    """A byte count as the row shows it: decimal units, cut to one decimal below 100."""
    units = list(UNITS)
    index = 0
    while index + 1 < len(units) and size // 1000 ** (index + 1) >= 1:
        index += 1
    whole, unit = size // 1000 ** index, units[index]
    if index == 0 or whole >= 100:
        return f"{whole} {unit}"
    return f"{whole}.{size * 10 // 1000 ** index % 10} {unit}"


def bytes_of(text):
    number, unit = text.split(" ")
    return float(number) * UNITS[unit]


def seconds_of(text):
    seconds = 0
    for part in text.split(":"):
        seconds = seconds * 60 + int(part)
    return seconds


def row_three(shot):
    """Status row 3 inside the frame, without the blanks that centre it."""
    return shot.row(DIALOG_ROW + 3)[DIALOG_COLUMN + 1:DIALOG_COLUMN + DIALOG_WIDTH - 1].strip()


def row_three_is(text):
    test = lambda shot: row_three(shot) == text  # noqa: E731
    test.__doc__ = f"row 3 reading {text!r}"
    return test


def row_three_with_time_left(shot):
    """row 3 with the size, the rate and the time left"""
    match = STATUS.fullmatch(row_three(shot))
    return match if match and match[4] else None


class DownloadStatusTest(RecoveryRunTest):
    def setUp(self):
        super().setUp()
        (self.usb / "MorvexLog").rmdir()  # no debug mode

    def finish(self, run):
        run.send_keys(F6)
        self.assertEqual(run.wait_exit(RESET_TIMEOUT), 0, f"runner status{run.context()}")

    def test_size_rate_and_time_left_then_the_retry_after_a_cut(self):
        """The row gives the bytes so far of the image's total, a rate and a time left that
        agree with them, at most once a second; the cut at 60 % shows the lost connection
        with five retries left during the pause, and the resumed image boots."""
        self.serve_recovery("--padding", str(PADDING))
        size = self.image_size()
        with self.boot(**PLAIN, drop_once=size * 60 // 100) as run:
            run.send_keys(ENTER)
            shot = run.wait_for_screen(row_three_with_time_left, DOWNLOAD_TIMEOUT)
            so_far, total, rate, left = STATUS.fullmatch(row_three(shot)).groups()
            self.assertEqual(total, shown_size(size))
            self.assertGreater(bytes_of(rate), 0)
            # The shown figures are cut to a tenth of their unit.
            rest = bytes_of(total) - bytes_of(so_far)
            tenth = 0.1 * UNITS[rate.split(" ")[1]]
            self.assertLessEqual(seconds_of(left), (rest + 0.1e6) / bytes_of(rate) + 1, row_three(shot))
            self.assertGreaterEqual(seconds_of(left), (rest - 0.1e6) / (bytes_of(rate) + tenth) - 1, row_three(shot))
            print(f"row 3: {row_three(shot)!r} of a {size}-byte image", flush=True)

            run.wait_for_screen(row_three_is(LOST.format(5)), DOWNLOAD_TIMEOUT)
            lost_at = time.monotonic()
            started = [self.recover(run, choose=False)]
            self.finish(run)
        self.assertIn("drop-proxy: cut connection", run.stderr)
        self.assertEqual(len(started), 1)
        requests = self.requests("/" + WIRED_IMAGE)
        self.assertEqual([r.status for r in requests], [206, 206], requests)

        # Every drawing of the row before the cut, when the console received it: about one a
        # second of the guest's clock, not one a piece. A busy machine hands the console over
        # in bursts, so two drawings may arrive together; their count over the time they span
        # still tells (a drawing a piece would be hundreds).
        draws = [run.arrival(match.start()) for match in re.finditer(STATUS.pattern.encode(), run.raw)]
        before_cut = [when for when in draws if when < lost_at]
        self.assertGreaterEqual(len(before_cut), 2, draws)
        self.assertLessEqual(len(before_cut), before_cut[-1] - before_cut[0] + 2, before_cut)

    def test_refused_range_restarts_tell_the_retries_left(self):
        """The image answered 416: each of the five restarts from byte 0 tells the retries
        left on row 3 while it connects, then the failure screen; once the file is there, R
        downloads it and it boots."""
        self.serve_recovery()
        image, kept = self.served / WIRED_IMAGE, self.work / "kept.iso"
        image.rename(kept)
        with self.boot(**PLAIN, server_options=[f"--answer-missing=/{WIRED_IMAGE}=416"]) as run:
            run.send_keys(ENTER)
            run.wait_for_screen(row_three_is(REFUSED.format(5)), DOWNLOAD_TIMEOUT)
            for left in range(5, 0, -1):
                run.wait_for(REFUSED.format(left), DOWNLOAD_TIMEOUT)
            run.wait_for(DOWNLOAD_FAILED, DOWNLOAD_TIMEOUT)
            run.wait_for(RETRY, SCREEN_TIMEOUT)
            kept.rename(image)
            run.send_keys("R")
            self.recover(run, choose=False)
            self.finish(run)
        self.assertNotIn("retries left: 0", run.text)
        requests = self.requests("/" + WIRED_IMAGE)
        self.assertEqual([r.status for r in requests], [416] * 6 + [206], requests)


if __name__ == "__main__":
    run_tests()
