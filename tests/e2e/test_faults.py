#!/usr/bin/env python3
"""Cloud recovery on the emulated PC under faults of the server, the network and the log
stick: a connection of the image cut right after its headers, at a tenth and near its end
is resumed; an answer that stalls times out and is fetched again or resumed, a handshake
that stalls fails the signature, which R fetches again; a server that ignores Range is
answered by a restart from byte 0; a resume answered with bytes from another start is refused
and asked for again, a resume answered with another file, chunked and without
Content-Length, is refused and the image fetched again from byte 0; 404, 500 and 416 for the
image use up the automatic
retries, and R once the file is there completes; an untrusted certificate fails the
signature's download; a USB stick pulled while the menu waits drops the later messages
while the recovery goes on; no network card, and a card without a link, fail the bring-up
of the recovery entry; over a long link (50 ms added round trip) a card whose link comes late
recovers. Every recovery that ends in the loader's start has passed the
signature check of the whole image (tests/e2e/recovery_run.py): its bytes are the served
ones.

    python3 tests/e2e/test_faults.py [--image PATH] [unittest arguments]

The faults come from tools/drop-proxy (tools/run-qemu --drop-once, --proxy-option) and
tools/serve-https (--server-option, with tools/odd-answers behind it for the odd answers), the
removal and the link from QEMU's monitor, the long link from tools/latency-relay (tools/run-qemu
--latency).
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import ENTER, ESC, firmware_under_test, run_tests  # noqa: E402
from scenario_texts import (DOWNLOAD_FAILED, INITIALIZING, no_connection, NOT_FOUND_NO_RETRY,  # noqa: E402
                            RECOVERY_WIRED_FAILURE, RETRY, showing_dialog)
from recovery_run import PLAIN, REFUSED, WIRED_IMAGE, RecoveryRunTest  # noqa: E402
from served_run import DOWNLOAD_TIMEOUT, SCREEN_TIMEOUT  # noqa: E402

SIGNATURE = WIRED_IMAGE + ".RSIG"
# A byte inside the first TLS record of the image's answer, which holds the headers and the
# first bytes of the file: past the handshake, and past all of the signature's connection.
# A cut at that record's end leaves the headers arrived and nothing more.
FIRST_RECORD = 8000
RECORD_BODY = 16384  # the most a TLS record carries
# Seconds: six attempts of the image, with the 2 s pauses between them.
RETRIES_TIMEOUT = 120
EFI_ERROR_RETRY = "DEBUG: RunISOBootSequence2(): EFI_ERROR auto-retry {} remaining\n"


def proxy_lines(run):
    """What tools/drop-proxy told of the run's fault."""
    return " / ".join(line for line in run.stderr.splitlines() if line.startswith("drop-proxy:"))


class FaultTest(RecoveryRunTest):
    def assert_resumed(self, first, second, log):
        """The second request of the image resumed it on a new connection, from where the
        first one's bytes ended; the resumed offset."""
        self.assertEqual((first.range, first.status), ("bytes=0-", 206), first)
        resumed = int(re.fullmatch(r"bytes=(\d+)-", second.range)[1])
        self.assertEqual((second.status, second.bytes_sent, second.number), (206, self.image_size() - resumed, 1),
                         second)
        self.assertNotEqual(first.connection_id, second.connection_id)
        self.assertIn(EFI_ERROR_RETRY.format(5), log)
        self.assertNotIn(EFI_ERROR_RETRY.format(4), log)
        self.assertIn(f"Request header: Range: bytes={resumed}-\n", log)
        return resumed

    def test_connection_cut_at_several_points_resumes(self):
        """Cuts of the image's connection right after its first record (the headers and the
        first bytes), at a tenth and at 95 % of the image: each is resumed from the bytes
        that arrived, and the image verifies and boots."""
        self.serve_recovery()
        size = self.image_size()
        cuts = [
            ("after the headers", FIRST_RECORD, ["--at-record-end"], 1, RECORD_BODY),
            ("a tenth", size // 10, [], size // 20, size // 10),
            ("95 %", size * 95 // 100, [], size * 90 // 100, size * 95 // 100),
        ]
        for name, cut, proxy_options, lowest, highest in cuts:
            with self.subTest(name):
                run, log, requests = self.recover_once(drop_once=cut, proxy_options=proxy_options)
                self.assertIn("drop-proxy: cut connection", run.stderr)
                self.assertEqual(len(requests), 2, requests)
                resumed = self.assert_resumed(*requests, log)
                self.assertTrue(lowest <= resumed < highest, f"resumed at {resumed} of {size}")
                print(f"cut {name}: {proxy_lines(run)}, resumed at {resumed} of {size}", flush=True)

    def test_stalled_answer_times_out_and_is_fetched_again(self):
        """The answer stops, the connection left open, before its headers are complete or
        halfway through the image. The firmware's HTTP driver gives up on its own time-out of
        the instance (5 s), before the downloader's wait of ten clock ticks: the response
        call itself fails with EFI_TIMEOUT. The automatic retry then fetches the image whole
        (nothing had arrived) or asks for the rest on a new connection, and it boots."""
        self.serve_recovery()
        stalls = [
            ("before the headers", FIRST_RECORD,
             "DEBUG: FileDownloader(): ERROR: Response() call failed. Status = 18 Response Token Status = 18\n"),
            ("halfway", self.image_size() // 2, "DEBUG: FileDownloader(): ERROR: Http Response Failed. Status[18] "),
        ]
        for name, stall, failure in stalls:
            with self.subTest(name):
                run, log, requests = self.recover_once(proxy_options=[f"--stall-after={stall}"])
                self.assertIn("drop-proxy: stalled connection", run.stderr)
                self.assertEqual(len(requests), 2, requests)
                failed, retried = log.split(EFI_ERROR_RETRY.format(5), 1)
                self.assertIn(failure, failed)
                self.assertNotIn("Host Not Responding", failed)
                if name == "halfway":
                    self.assert_resumed(*requests, log)
                else:
                    self.assert_whole_download(requests[1], WIRED_IMAGE)
                    self.assertIn("Request header: Range: bytes=0-\n", retried)
                print(f"stall {name}: {proxy_lines(run)}", flush=True)

    def test_stalled_handshake_fails_the_signature_then_retry(self):
        """The server's first bytes of the handshake arrive, then nothing: the firmware's
        HTTP driver gives up the request after its handshake time-out (about a minute) with
        EFI_TIMEOUT (code 8), and the signature's failure screen follows, with no automatic
        retry. R fetches the signature again at once, without a new bring-up of the network,
        and the recovery boots."""
        self.serve_recovery()
        with self.boot(**PLAIN, proxy_options=["--stall-after=100"]) as run:
            run.send_keys(ENTER)
            run.wait_for(DOWNLOAD_FAILED, RETRIES_TIMEOUT)
            run.wait_for(RETRY, SCREEN_TIMEOUT)
            run.send_keys("R")
            started = [self.recover(run, choose=False)]
            log = self.end(run)
        self.assertIn("drop-proxy: stalled connection 1 after 100 bytes", run.stderr)
        self.assert_booted_from_ram_disks(log, started)
        self.assertIn("DEBUG: FileDownloader(): ERROR: Making Http request Failed. Status = 18 ", log)
        self.assertEqual(log.count("DEBUG: RunISOBootSequence2(): ERROR: HTTP Download Failed for "
                                   "VKR_WinPE_ARM64.ISO.RSIG\n"), 1)
        self.assertEqual(log.count("DEBUG: GetNetworkInterface() start\n"), 1)
        self.assertEqual(log.count("ISO Boot start ->\n"), 1)
        for path in (SIGNATURE, WIRED_IMAGE):
            requests = self.requests("/" + path)
            self.assertEqual(len(requests), 1, requests)
            self.assert_whole_download(requests[0], path)
        print(f"stalled handshake: {proxy_lines(run)}", flush=True)

    def test_server_ignoring_range_restarts_from_zero(self):
        """A server that answers every request with the whole file (200): after a cut
        halfway the resumed request gets the whole file again, which the download takes from
        byte 0 into a fresh buffer; the image verifies and boots."""
        self.serve_recovery()
        size = self.image_size()
        run, log, requests = self.recover_once(drop_once=size // 2, server_options=["--no-ranges"])
        first, second = requests
        self.assertEqual((first.range, first.status), ("bytes=0-", 200), first)
        self.assertRegex(second.range, r"^bytes=[1-9]\d*-$")
        self.assertEqual((second.status, second.bytes_sent), (200, size), second)
        _, resumed = log.split(EFI_ERROR_RETRY.format(5), 1)
        self.assertIn(f"Request header: Range: {second.range}\n", resumed)
        self.assertIn("DEBUG: FileDownloader(): Forced resume OFF\n", resumed)
        self.assertEqual(resumed.count("Allocate: FileDownloader() DownloadFileData->FileBuffer  "), 1)

    def odd_recovery(self, kind, parts):
        """A recovery whose image is cut after the first of parts equal parts and whose first
        resume gets the odd answer kind of tools/odd-answers; it must still boot. Its log and
        the image's requests."""
        self.serve_recovery()
        run, log, requests = self.recover_once(drop_once=self.image_size() // parts,
                                               server_options=[f"--odd-answer=/{WIRED_IMAGE}={kind}"])
        self.assertIn("drop-proxy: cut connection", run.stderr)
        self.assertIn(f"odd-answers: /{WIRED_IMAGE} bytes=", self.server_errors.read_text())
        self.assertEqual(len(requests), 3, requests)
        self.assertEqual((requests[0].range, requests[0].status), ("bytes=0-", 206), requests[0])
        self.assertIn(EFI_ERROR_RETRY.format(5), log)
        self.assertIn(EFI_ERROR_RETRY.format(4), log)
        self.assertNotIn(EFI_ERROR_RETRY.format(3), log)
        return log, requests

    def test_resume_answered_from_another_byte_is_refused_and_asked_again(self):
        """A resume answered 206 with the bytes from 64 KiB before the one asked for (its
        Content-Range says so): the piece is refused (code 1) and nothing of it stored, so the
        automatic retry asks for the same bytes again, gets them, and the image verifies and
        boots. Stored, the answer would have doubled 64 KiB of the image."""
        log, (_, odd, resumed) = self.odd_recovery("resume-elsewhere", 2)
        self.assertRegex(odd.range, r"^bytes=[1-9]\d*-$")
        asked = int(odd.range[len("bytes="):-1])
        self.assertEqual((odd.status, resumed.status, resumed.range), (206, 206, odd.range), resumed)
        self.assertIn(f"DEBUG: FileDownloader(): ERROR: Content-Range [bytes {asked - 65536}-", log)
        self.assertIn(f" is not the bytes asked for, from {asked} of {self.image_size()}\n", log)
        print(f"resumed at {asked}: refused the answer from {asked - 65536}, then resumed", flush=True)

    def test_restart_answered_chunked_without_length_is_refused(self):
        """A resume answered 200 with another, longer file, chunked and without Content-Length:
        a restart from byte 0 that cannot know its length, so it fails (code 1) instead of
        filling the old length with the other file's bytes; nothing is left of the first
        attempt, and the automatic retry fetches the image whole from byte 0, which verifies
        and boots."""
        log, (_, chunked, whole) = self.odd_recovery("restart-chunked", 3)
        self.assertRegex(chunked.range, r"^bytes=[1-9]\d*-$")
        self.assertEqual(chunked.status, 200, chunked)
        self.assert_whole_download(whole, WIRED_IMAGE)
        _, refused = log.split(f"Request header: Range: {chunked.range}\n", 1)
        self.assertIn("DEBUG: FileDownloader(): Forced resume OFF\n", refused)
        self.assertIn("DEBUG: FileDownloader(): ERROR: No Content-Length in an answer from byte 0\n", refused)
        self.assertIn("Request header: Range: bytes=0-\n", refused)

    def test_failing_answers_then_retry_once_the_file_is_there(self):
        """The image answered 404, 500 or 416: five automatic retries and the failure screen
        with the status; once the file is there, R downloads it (the signature is not fetched
        again) and it boots. The firmware's HTTP driver fails the response call itself for an
        error status (EFI_HTTP_ERROR), so the downloader takes each for a failed call (code 1):
        the retries of 404 and 500 are those of an error, after the pause; which ones a 416
        gets is left open here (the downloader never sees it as an answer on this firmware)."""
        cases = [(404, [], "EFI_ERROR", "HTTP_STATUS_404_NOT_FOUND"),
                 (500, [f"--answer-missing=/{WIRED_IMAGE}=500"], "EFI_ERROR", "HTTP_STATUS_500_INTERNAL_SERVER_ERROR"),
                 (416, [f"--answer-missing=/{WIRED_IMAGE}=416"], None,
                  "HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED")]
        self.serve_recovery()
        image, kept = self.served / WIRED_IMAGE, self.work / "kept.iso"
        for status, server_options, retry, status_text in cases:
            with self.subTest(status):
                self.fresh_logs()
                image.rename(kept)
                with self.boot(**PLAIN, server_options=server_options) as run:
                    run.send_keys(ENTER)
                    run.wait_for(status_text, RETRIES_TIMEOUT)
                    run.wait_for(DOWNLOAD_FAILED, RETRIES_TIMEOUT)
                    run.wait_for(RETRY, SCREEN_TIMEOUT)
                    kept.rename(image)
                    run.send_keys("R")
                    started = [self.recover(run, choose=False)]
                    log = self.end(run)
                self.assert_booted_from_ram_disks(log, started)
                requests = self.requests("/" + WIRED_IMAGE)
                self.assertEqual([r.status for r in requests], [status] * 6 + [206], requests)
                self.assert_whole_download(requests[-1], WIRED_IMAGE)
                self.assertEqual([r.range for r in requests[:6]], ["bytes=0-"] * 6)
                self.assertEqual(len(self.requests("/" + SIGNATURE)), 1)
                self.assertIn("DEBUG: FileDownloader(): ERROR: Response() call failed. Status = 35 ", log)
                retries = re.findall(r"DEBUG: RunISOBootSequence2\(\): (\w+) auto-retry (\d) remaining\n", log)
                self.assertEqual([n for _, n in retries], list("54321"), retries)
                if retry:
                    self.assertEqual({kind for kind, _ in retries}, {retry}, retries)

    def test_untrusted_certificate_fails_the_signature(self):
        """A server certificate of a CA the firmware does not trust: the signature's download
        fails in the handshake, with the failure screen and no automatic retry; R tries once
        more, Esc goes back to the menu. No request gets through, the image is never asked
        for and nothing boots."""
        self.serve_recovery()
        with self.boot(**PLAIN, untrusted_server=True) as run:
            run.send_keys(ENTER)
            for key in ["R", ESC]:
                run.wait_for(DOWNLOAD_FAILED, DOWNLOAD_TIMEOUT)
                run.wait_for(RETRY, SCREEN_TIMEOUT)
                run.send_keys(key)
            self.back_at_menu(run)
            log = self.end(run)
        self.assertNotIn("TEST-LOADER", run.text)
        self.assertEqual(self.requests("/" + SIGNATURE) + self.requests("/" + WIRED_IMAGE), [])
        self.assertIn("peer closed connection in SSL handshake", self.server_errors.read_text())
        self.assertEqual(log.count("DEBUG: RunISOBootSequence2(): ERROR: HTTP Download Failed for "
                                   "VKR_WinPE_ARM64.ISO.RSIG\n"), 2)
        self.assertNotIn("copy to created Ramdisk", log)

    def test_usb_stick_pulled_while_the_menu_waits(self):
        """The stick is pulled while the menu waits for a key: the recovery that follows
        succeeds all the same and the run ends normally; the log on the stick ends with what
        was written before the removal."""
        self.serve_recovery()
        with self.boot(**PLAIN, monitor=True) as run:
            before = len(run.text)
            run.pull_usb_stick()
            started = [self.recover(run)]
            log = self.end(run)
        self.assertEqual(len(started), 1)
        self.assertIn("UefiMain()", log)
        self.assertNotIn("User selected bootoption", log)
        self.assertNotIn("ISO Boot start", log)
        self.assertNotIn("GetUsbFileHandle Open failed", run.text[before:])
        self.assertEqual([r.status for r in self.requests("/" + WIRED_IMAGE)], [206])
        print("log ends with:", log.rstrip("\n").splitlines()[-3:], flush=True)

    def test_no_network_card(self):
        """No network card at all: the recovery's bring-up finds no interface, says so with
        no retry offered, and the menu comes back after "Generic Error."."""
        with self.boot(**PLAIN, served=False, nics="none") as run:
            run.send_keys(ENTER)
            run.wait_for_screen(showing_dialog(INITIALIZING, NOT_FOUND_NO_RETRY, REFUSED), SCREEN_TIMEOUT)
            self.back_at_menu(run)
            log = self.end(run)
        self.assertNotIn(RETRY, run.text)
        self.assertNotIn("ISO Boot start", log)
        self.assertNotIn("without an IPv4 stack", log)

    def test_card_on_a_cpu_model_without_random_numbers(self):
        """One card with a link on the cortex-a57 model, which lacks the Arm random-number
        instructions. The 2025.02 firmware loads its network stack only once a random-number
        source exists, so the card gets no IPv4: the recovery shows what it shows without a
        card, and the log counts the card without a stack. On 2022.11 the stack loads and the
        recovery boots the loader."""
        self.serve_recovery()
        with self.boot(**PLAIN, cpu="cortex-a57") as run:
            if firmware_under_test() == "2022.11":
                started = [self.recover(run)]
                log = self.end(run)
                self.assert_booted_from_ram_disks(log, started)
                self.assertNotIn("without an IPv4 stack", log)
                return
            run.send_keys(ENTER)
            run.wait_for_screen(showing_dialog(INITIALIZING, NOT_FOUND_NO_RETRY, REFUSED), SCREEN_TIMEOUT)
            self.back_at_menu(run)
            log = self.end(run)
        self.assertIn("DEBUG: IfConfigGetInterfaceInfo2(): ERROR: LocateHandleBuffer() failed with status [14]\n"
                      "DEBUG: IfConfigGetInterfaceInfo2(): ERROR: [1] network card(s) without an IPv4 stack\n", log)
        self.assertEqual(self.requests("/" + SIGNATURE), [])

    def test_card_without_link_then_link(self):
        """A card without a link: its no-connection text and the wired-network failure
        screen; Esc gives up with "Network Timeout Error.". Chosen again: R while the link is
        still down fails again on the same list; once the link is up, R brings the card up
        and the recovery boots the loader. The same over a long link: the card's link is
        its own, whatever stands between it and the network."""
        self.serve_recovery()
        for latency in (None, 50):
            with self.subTest(latency=latency):
                self.card_without_link_then_link(latency)

    def card_without_link_then_link(self, latency):
        self.fresh_logs()
        with self.boot(**PLAIN, nics="down", monitor=True, latency=latency) as run:
            failure_screen = showing_dialog(*RECOVERY_WIRED_FAILURE, RETRY)
            run.send_keys(ENTER)
            run.wait_for(no_connection("eth0"), DOWNLOAD_TIMEOUT)
            run.wait_for_screen(failure_screen, SCREEN_TIMEOUT)
            run.send_keys(ESC)
            run.wait_for("Network Timeout Error.", SCREEN_TIMEOUT)
            self.back_at_menu(run)
            run.send_keys(ENTER)
            run.wait_for(no_connection("eth0"), DOWNLOAD_TIMEOUT)
            run.wait_for_screen(failure_screen, SCREEN_TIMEOUT)
            mark = len(run.text)
            run.send_keys("R")
            # The retry's own text, then its failure screen: the link still down.
            run.wait_for(no_connection("eth0"), SCREEN_TIMEOUT)
            run.wait_for_screen(failure_screen, SCREEN_TIMEOUT)
            run.set_link("nic0", True)
            run.send_keys("R")
            started = [self.recover(run, choose=False)]
            log = self.end(run)
        self.assertNotIn(INITIALIZING, run.text[mark:].split("connection success")[0])
        self.assert_booted_from_ram_disks(log, started)
        self.assertEqual(log.count("DEBUG: RunISOBootSequence2(): ERROR: [eth0] Media check no connection [12]\n"), 3)
        self.assertEqual(len(self.requests("/" + WIRED_IMAGE)), 1)
        self.assertEqual(len(self.requests("/" + SIGNATURE)), 1)


if __name__ == "__main__":
    run_tests()
