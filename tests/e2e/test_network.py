#!/usr/bin/env python3
"""The network bring-up on the emulated PC's own firmware drivers, as the user sees it in the
status dialog: the DHCP countdown and the connection success on a card with a link, the
no-connection text and the retry screen on a card without one (and the retry succeeding
once the card has its link), the time-out on a network without a DHCP server, the second
card tried after the first, a wired card refused while the image counts as booted over
Wi-Fi, and no card at all.

    python3 tests/e2e/test_network.py [--image PATH] [unittest arguments]

The bring-up runs in the network harness (tests/e2e/network-harness), which the firmware
build puts next to the image (default build/firmware/CloudServices.efi, or
$CLOUD_E2E_IMAGE, or --image): it draws the dialog, runs the bring-up and writes one result
line. The cards are virtio-net on QEMU's user-mode network, whose DHCP server hands out
10.0.2.15. A missing harness fails the tests.
"""

import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import describe_attribute, ESC, image_under_test, QemuRun, run_tests, RunError  # noqa: E402
from scenario_texts import (APPLICATION_FAILURE, countdown, DIALOG_ATTRIBUTE, DIALOG_COLUMN,  # noqa: E402
                            DIALOG_HEIGHT, DIALOG_ROW, dialog_rows, DIALOG_WIDTH, INITIALIZING,
                            no_connection, NOT_FOUND, NOT_FOUND_NO_RETRY, RECOVERY_WIRED_FAILURE, RETRY,
                            showing_dialog, success, timed_out, TIMEOUT)

# Seconds: the whole run as the runner's backstop; the wait for the dialog's first text (a
# boot takes a few seconds, longer with many side by side); for a screen after a key or a
# link change; for a whole bring-up on one card (1 s pause, up to 14 s of polls, 1.5 s
# before the failure screen); for the reset after the result line.
RUN_TIMEOUT = 240
FIRST_SCREEN_TIMEOUT = 90
SCREEN_TIMEOUT = 30
BRING_UP_TIMEOUT = 60
RESET_TIMEOUT = 30

# The names the firmware gives the cards, in the order of their PCI slots.
FIRST_CARD, SECOND_CARD = "eth0", "eth1"
# What QEMU's DHCP server hands out first.
QEMU_ADDRESS = "10.0.2.15"

# Failure codes.
GENERIC_ERROR, DEVICE_NOT_FOUND_ERROR, TIMEOUT_ERROR = 0, 2, 4


RESULT = re.compile(r"Network harness: status \[(-?\d+)\] failure \[(\d+)\] interfaces \[(\d+)\] "
                    r"interface \[([^\]]*)\] address \[([^\]]*)\]")


def countdown_seconds(text, name):
    """The seconds of every countdown text for that card in text, in order."""
    pattern = re.escape(countdown(name, 999)).replace("999", r"(\d+)")
    return [int(seconds) for seconds in re.findall(pattern, text)]


class NetworkTest(unittest.TestCase):
    def setUp(self):
        self.harness = image_under_test().parent / "NetworkHarness.efi"
        if not self.harness.is_file():
            self.fail(f"no network harness at {self.harness}: the firmware build makes it "
                      f"(tests/e2e/network-harness)")
        self.started = time.monotonic()

    def tearDown(self):
        print(f"--- {self.id()}: {time.monotonic() - self.started:.1f} s ---", flush=True)

    def boot(self, nics, monitor=False, **settings):
        """A run of the harness with those network cards (tools/run-qemu --nic) and harness
        settings; stopped at the end of the test."""
        run = QemuRun(image_under_test(), harness="network", nics=nics, harness_settings=settings, monitor=monitor,
                      timeout=RUN_TIMEOUT)
        self.addCleanup(run.stop)
        return run

    def wait_dialog(self, run, *texts, timeout=SCREEN_TIMEOUT):
        try:
            return run.wait_for_screen(showing_dialog(*texts), timeout)
        except RunError as error:
            shot = run.screen
            wrong = [(y, x) for y in range(DIALOG_ROW, DIALOG_ROW + DIALOG_HEIGHT)
                     for x in range(DIALOG_COLUMN, DIALOG_COLUMN + DIALOG_WIDTH)
                     if shot.attribute(x, y) != DIALOG_ATTRIBUTE][:3]
            colours = "".join(f"\ncell ({x}, {y}) is {describe_attribute(shot.attribute(x, y))}" for y, x in wrong)
            expected = "\n".join(dialog_rows(*texts))
            raise RunError(f"--- expected dialog ---\n{expected}{colours}\n{error}") from None

    def finish(self, run):
        """The result line, as (status, failure code, interfaces, interface, address), and
        the reset that follows it."""
        match = run.wait_for(RESULT, BRING_UP_TIMEOUT)
        self.assertEqual(run.wait_exit(RESET_TIMEOUT), 0, f"runner status{run.context()}")
        status, failure, interfaces, interface, address = match.groups()
        return int(status), int(failure), int(interfaces), interface, address

    def assert_countdown(self, seconds, last=None):
        """A countdown from 14 down by one each second; a value shown twice is a poll done
        again at once because the interface's information had grown (AAVMF's does, when the
        address and its routes arrive)."""
        self.assertTrue(seconds, "no countdown")
        self.assertEqual(seconds[0], 14, f"countdown {seconds}")
        steps = [a - b for a, b in zip(seconds, seconds[1:])]
        self.assertTrue(all(step in (0, 1) for step in steps), f"countdown {seconds}")
        self.assertNotIn([0, 0], [steps[i:i + 2] for i in range(len(steps))], f"a poll repeated twice: {seconds}")
        self.assertGreaterEqual(seconds[-1], 1, f"countdown {seconds}")
        if last is not None:
            self.assertEqual(seconds[-1], last, f"countdown {seconds}")

    def test_dhcp_on_a_linked_card(self):
        """A card with a link: the countdown from 14 under "Initializing Network...", then
        the connection success; the card is marked configured with QEMU's address."""
        with self.boot("up") as run:
            self.wait_dialog(run, INITIALIZING, countdown(FIRST_CARD, 14), timeout=FIRST_SCREEN_TIMEOUT)
            counting = time.monotonic()
            self.wait_dialog(run, INITIALIZING, success(FIRST_CARD), timeout=BRING_UP_TIMEOUT)
            print(f"address after {time.monotonic() - counting:.1f} s of countdown", flush=True)
            result = self.finish(run)
        self.assertEqual(result, (0, GENERIC_ERROR, 1, FIRST_CARD, QEMU_ADDRESS))
        self.assert_countdown(countdown_seconds(run.text, FIRST_CARD))
        self.assertNotIn(RETRY, run.text)

    def test_no_link_then_retry(self):
        """A card without a link: its no-connection text at once, with no DHCP wait, then the
        failure screen. R while the link is still down finds it down again, on the same list
        (no new discovery); once the link is up, R puts the card on DHCP and it obtains its
        address."""
        with self.boot("down", monitor=True) as run:
            run.wait_for(INITIALIZING, FIRST_SCREEN_TIMEOUT)
            run.wait_for(no_connection(FIRST_CARD), BRING_UP_TIMEOUT)
            self.wait_dialog(run, *APPLICATION_FAILURE, RETRY)
            self.assertNotIn("Obtaining IP address", run.text)

            mark = len(run.text)
            run.send_keys("R")
            run.wait_for(no_connection(FIRST_CARD), SCREEN_TIMEOUT)
            run.wait_for(RETRY, SCREEN_TIMEOUT)
            self.wait_dialog(run, *APPLICATION_FAILURE, RETRY)

            run.set_link("nic0", True)
            run.send_keys("R")
            self.wait_dialog(run, "", success(FIRST_CARD), timeout=BRING_UP_TIMEOUT)
            result = self.finish(run)
        self.assertEqual(result, (0, GENERIC_ERROR, 1, FIRST_CARD, QEMU_ADDRESS))
        after = run.text[mark:]
        self.assertNotIn(INITIALIZING, after, "a new discovery on the retry")
        self.assert_countdown(countdown_seconds(after, FIRST_CARD))

    def test_no_dhcp_server(self):
        """A card with a link on a network without a DHCP server, recovery variant: the
        countdown runs through 14 to 1 a second apart (9 and below leave nothing of the
        longer text behind), then the time-out text and the recovery variant's wired-network
        screen; Esc gives up with EFI_TIMEOUT."""
        with self.boot("nodhcp", variant="recovery") as run:
            run.wait_for(countdown(FIRST_CARD, 14), FIRST_SCREEN_TIMEOUT)
            counting = time.monotonic()
            self.wait_dialog(run, INITIALIZING, countdown(FIRST_CARD, 9), timeout=BRING_UP_TIMEOUT)
            run.wait_for(timed_out(FIRST_CARD), BRING_UP_TIMEOUT)
            waited = time.monotonic() - counting
            self.wait_dialog(run, *RECOVERY_WIRED_FAILURE, RETRY)
            run.send_keys(ESC)
            result = self.finish(run)
        self.assertEqual(result, (TIMEOUT, DEVICE_NOT_FOUND_ERROR, 1, "-", "-"))
        self.assertEqual(countdown_seconds(run.text, FIRST_CARD), list(range(14, 0, -1)))
        # 14 one-second waits after the first text; the start is seen a little late at most.
        self.assertGreater(waited, 13, "the countdown ran faster than a second a step")
        print(f"time-out after {waited:.1f} s of countdown", flush=True)

    def test_second_card_after_one_without_link(self):
        """Two cards, the first without a link: its no-connection text, then the second
        card's countdown and success, with no failure screen in between."""
        with self.boot("down,up") as run:
            run.wait_for(no_connection(FIRST_CARD), FIRST_SCREEN_TIMEOUT)
            run.wait_for(countdown(SECOND_CARD, 14), BRING_UP_TIMEOUT)
            self.wait_dialog(run, INITIALIZING, success(SECOND_CARD), timeout=BRING_UP_TIMEOUT)
            result = self.finish(run)
        # The failure code is the first card's, which the success leaves as it was.
        self.assertEqual(result, (0, TIMEOUT_ERROR, 2, SECOND_CARD, QEMU_ADDRESS))
        self.assertNotIn(RETRY, run.text)
        self.assertEqual(countdown_seconds(run.text, FIRST_CARD), [])

    def test_wired_card_refused_while_booted_over_wifi(self):
        """The application variant while the image counts as booted over Wi-Fi refuses the
        wired card: "Network device not found" and the failure screen. R accepts every card
        again and discovers anew ("Initializing Network..." again); the card obtains its
        address."""
        with self.boot("up", **{"wireless-selected": "yes"}) as run:
            run.wait_for(INITIALIZING, FIRST_SCREEN_TIMEOUT)
            run.wait_for("Network device not found", BRING_UP_TIMEOUT)
            self.wait_dialog(run, *APPLICATION_FAILURE, RETRY)
            self.assertNotIn("Obtaining IP address", run.text)
            run.send_keys("R")
            run.wait_for(INITIALIZING, SCREEN_TIMEOUT)
            self.wait_dialog(run, INITIALIZING, success(FIRST_CARD), timeout=BRING_UP_TIMEOUT)
            result = self.finish(run)
        self.assertEqual(result, (0, GENERIC_ERROR, 1, FIRST_CARD, QEMU_ADDRESS))
        self.assert_countdown(countdown_seconds(run.text, FIRST_CARD))

    def test_no_card(self):
        """No network card: the discovery finds no IPv4 interface, which the firmware answers
        with EFI_NOT_FOUND: the not-found text, and the bring-up ends at once, with no retry
        offered."""
        with self.boot("none") as run:
            self.wait_dialog(run, INITIALIZING, NOT_FOUND_NO_RETRY, timeout=FIRST_SCREEN_TIMEOUT)
            result = self.finish(run)
        self.assertEqual(result, (NOT_FOUND, GENERIC_ERROR, 0, "-", "-"))
        self.assertNotIn(RETRY, run.text)




if __name__ == "__main__":
    run_tests()
