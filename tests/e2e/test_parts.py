#!/usr/bin/env python3
"""Cloud recovery over several connections at once on the emulated PC: the image built with
CLOUD_DOWNLOAD_CONNECTIONS=4 (CloudServices.connections-4.efi beside the image under test),
over a long link of 50 ms added round trip (tools/run-qemu --latency), where one connection is
bound by its receive window. A whole recovery asks for the image in ranges, four at once on
connections of their own and then one after another on those connections as parts come
whole, that cover the file in order, and boots; a part whose
connection the server cuts after half its bytes resumes from its own last byte; a server that
ignores Range, for every request or for the parts' requests only, gets the image on one
connection from byte 0; F6 during the download shows the failure screen as with one
connection, and every part's connection has ended by the time it shows. Every recovery that
starts the loader has passed the signature check of the whole image (tests/e2e/recovery_run.py).

    python3 tests/e2e/test_parts.py [--image PATH] [unittest arguments]

The cut and the ignored parts come from tools/odd-answers behind the test web server
(tools/serve-https --odd-answer=PATH=cut-part-once, =ignore-part-range), the server that
ignores every Range from tools/serve-https --no-ranges.
"""

import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import ENTER, ESC, F6, REPO_ROOT, image_with_connections, run_tests  # noqa: E402
from scenario_texts import DOWNLOAD_FAILED, RETRY  # noqa: E402
from recovery_run import PLAIN, WIRED_IMAGE, RecoveryRunTest  # noqa: E402
from served_run import DOWNLOAD_TIMEOUT, SCREEN_TIMEOUT  # noqa: E402

CONNECTIONS = 4
LATENCY = 50
# An image of some megabytes: each part takes a few seconds at 50 ms. The whole recovery's is
# larger than the four parts ask for at once (16 MiB), so that it goes in ranges one after
# another; the one cancelled is large, so that F6 comes long before its end.
PADDING = 8 * 1048576
LARGE_PADDING = 24 * 1048576
CANCEL_AFTER = 1.0  # seconds of the image's download before F6
RANGE = re.compile(r"bytes=(\d+)-(\d*)")
USER_CANCELED = "DEBUG: FileDownloader(): User canceled."
AUTO_RETRY = "auto-retry"
# Seconds the server may log a request's end after the guest has gone on (its clock and ours
# are the host's), and the most a closed connection of the guest takes to reach nginx (through
# QEMU's user-mode network and the socat of the connection).
LOG_LEEWAY = 1.0
CLOSE_TIMEOUT = 5
# The debug log's line of a part whose bytes are all stored.
PART_WHOLE = re.compile(r"Part \d+: bytes \d+-\d+ complete\n")
# nginx's error log (level info) on a connection that its client closed, idle or not.
CLOSED = re.compile(r"\*(\d+) client (?:127\.0\.0\.1 closed keepalive connection|prematurely closed connection)")


def asked(request):
    """(first, last or None) of the bytes a request's Range asked for."""
    match = RANGE.fullmatch(request.range)
    if not match:
        raise AssertionError(f"not a range of bytes from a start: {request}")
    return int(match[1]), int(match[2]) if match[2] else None


class PartsTest(RecoveryRunTest):
    def serve_recovery(self, *options):
        super().serve_recovery(*(options if "--padding" in options else ("--padding", str(PADDING), *options)))

    def assert_no_download_memory_left(self):
        """Nothing that the recovery allocated after the network's bring-up is left on the
        pool at the end of the run (tools/read-log's summary of the debug log): the download
        registry and the bring-up's interface records are kept for the run, nothing else."""
        log = self.usb / "MorvexLog" / "boot.log"
        summary = subprocess.run([str(REPO_ROOT / "tools" / "read-log"), str(log)],
                                 check=True, capture_output=True, text=True).stdout
        pool = re.search(r"  Pool at the end: .*\n((?:    line .*\n)*)", summary)
        self.assertIsNotNone(pool, summary)
        lines = log.read_text(encoding="latin-1").splitlines()
        download_start = lines.index("ISO Boot start ->") + 1
        left = [line for line in pool[1].splitlines() if int(line.split()[1].rstrip(":")) > download_start]
        self.assertEqual(left, [], summary)

    def wait_for_image_connections_closed(self):
        """Waits until nginx's error log tells that the guest closed the connection of every
        request of the image in the access log (nginx logs a request when its answer is done,
        at the latest when the connection closes); those requests. Fails after CLOSE_TIMEOUT
        seconds with one still open."""
        deadline = time.monotonic() + CLOSE_TIMEOUT
        while True:
            requests = self.requests("/" + WIRED_IMAGE)
            closed = {int(n) for n in CLOSED.findall(self.server_errors.read_text())}
            open_ones = [r for r in requests if r.connection_id not in closed]
            if len(requests) >= CONNECTIONS and not open_ones:
                return requests
            if time.monotonic() > deadline:
                self.fail(f"connections of the image still open {CLOSE_TIMEOUT} s after the failure screen: "
                          f"{open_ones or requests}")
            time.sleep(0.2)

    def recover_in_parts(self, **options):
        """recover_once() with the image of CONNECTIONS connections over the long link."""
        return self.recover_once(image=image_with_connections(CONNECTIONS), latency=LATENCY, **options)

    def assert_parts_cover_the_image(self, requests, log, resumes=()):
        """The image's requests but resumes are its ranges: each answered 206, the first four
        on connections of their own and the later ones on those connections again, one after
        the other from byte 0 to the end (the first may ask without an end,
        bytes=0-, to learn the size from its answer) and asked for in that order, the first
        CONNECTIONS of them before any was whole (the debug log; nginx's log cannot tell, as
        QEMU's user-mode network takes a whole answer off it at once). With the resumes, the
        bytes sent cover the image."""
        size = self.image_size()
        parts = [r for r in requests if r not in resumes]
        self.assertGreaterEqual(len(parts), CONNECTIONS, parts)
        # Each part asks its own connection for its next range; only the answer to bytes=0-,
        # which runs on past the first range, is closed at the range's end.
        connections = {r.connection_id for r in parts}
        self.assertGreaterEqual(len(connections), CONNECTIONS, parts)
        self.assertLessEqual(len(connections), min(len(parts), CONNECTIONS + 1), parts)
        self.assertEqual({r.status for r in requests}, {206}, requests)
        ordered = sorted(parts, key=lambda r: asked(r)[0])
        self.assertEqual(asked(ordered[0])[0], 0, ordered)
        for part, following in zip(ordered, ordered[1:] + [None]):
            end = asked(following)[0] - 1 if following else size - 1
            self.assertIn(asked(part)[1], (None, end) if part is ordered[0] else (end,), ordered)
        asked_at = [log.find(f"Request header: Range: {part.range}\n") for part in ordered[1:]]
        self.assertEqual(asked_at, sorted(asked_at), "ranges not asked for in order")
        first_whole = PART_WHOLE.search(log)
        self.assertIsNotNone(first_whole, "no part whole in the log")
        for part, at in zip(ordered[1:CONNECTIONS], asked_at):
            self.assertTrue(0 <= at < first_whole.start(), f"{part.range} asked for after {first_whole[0]!r}")
        covered = 0
        for request in sorted(requests, key=lambda r: asked(r)[0]):
            first, last = asked(request)
            self.assertLessEqual(first, covered, f"bytes {covered}-{first - 1} never sent: {requests}")
            covered = max(covered, min(first + request.bytes_sent, size if last is None else last + 1))
        self.assertEqual(covered, size, requests)

    def test_whole_recovery_in_parts(self):
        """Four parts at once, then ranges one after another as parts come whole, that cover
        the image in order; it verifies and boots."""
        self.serve_recovery("--padding", str(LARGE_PADDING))
        run, log, requests = self.recover_in_parts()
        self.assert_parts_cover_the_image(requests, log)
        self.assertGreater(len(requests), CONNECTIONS, requests)
        self.assertNotIn(AUTO_RETRY, log)
        print(f"parts: {[r.range for r in requests]} in {run.elapsed():.1f} s", flush=True)

    def test_part_cut_halfway_resumes_from_its_own_last_byte(self):
        """The server ends one part's connection after half its bytes: that part alone is
        asked for again, from the byte after the last it got to its own end, and the image
        verifies and boots."""
        self.serve_recovery()
        run, log, requests = self.recover_in_parts(server_options=[f"--odd-answer=/{WIRED_IMAGE}=cut-part-once"])
        told = re.search(r"odd-answers: \S+ (bytes=(\d+)-(\d+)) answered cut-part-once after (\d+) bytes",
                         self.server_errors.read_text())
        self.assertIsNotNone(told, self.server_errors.read_text())
        cut_range, first, last, sent = told[1], int(told[2]), int(told[3]), int(told[4])
        cut = [r for r in requests if r.range == cut_range]
        self.assertEqual(len(cut), 1, requests)
        self.assertEqual((cut[0].status, cut[0].bytes_sent), (206, sent), cut[0])
        resumes = [r for r in requests if r is not cut[0] and asked(r)[1] == last and asked(r)[0] > first]
        self.assertEqual(len(resumes), 1, requests)
        resumed = asked(resumes[0])[0]
        # From its own last byte: all that the cut connection carried, not the part again.
        self.assertEqual(resumed, first + sent, resumes[0])
        self.assertEqual((resumes[0].status, resumes[0].bytes_sent), (206, last + 1 - resumed), resumes[0])
        self.assertGreater(resumes[0].started, cut[0].ended - LOG_LEEWAY)
        self.assertIn(f"Request header: Range: bytes={resumed}-{last}\n", log)
        self.assert_parts_cover_the_image(requests, log, resumes)
        print(f"cut {cut_range} after {sent} bytes, resumed with {resumes[0].range}", flush=True)

    def test_server_ignoring_range_falls_back_to_one_connection(self):
        """A server that answers every request 200 with the whole file: the first answer
        tells so, and the image comes on that one connection. One that answers only the
        parts' requests so (each part, a Range with both ends, gets 200): the download
        gives up the parts and fetches the image on one connection from byte 0. Both boot."""
        self.serve_recovery()
        size = self.image_size()
        with self.subTest("every request"):
            run, log, requests = self.recover_in_parts(server_options=["--no-ranges"])
            self.assertEqual([(r.status, r.bytes_sent) for r in requests], [(200, size)], requests)
        with self.subTest("the parts' requests"):
            run, log, requests = self.recover_in_parts(
                server_options=[f"--odd-answer=/{WIRED_IMAGE}=ignore-part-range"])
            ignored = [r for r in requests if r.status == 200]
            self.assertTrue(ignored, requests)
            self.assertTrue(all(asked(r)[1] is not None for r in ignored), ignored)
            # The fallback, after the last ignored part: the whole image from byte 0.
            last_ignored = max(r.started for r in ignored)
            fallback = [r for r in requests if r.started > last_ignored]
            self.assertEqual([(r.range, r.status, r.bytes_sent) for r in fallback][-1:], [("bytes=0-", 206, size)],
                             requests)
            print(f"ignored parts: {[r.range for r in ignored]}; then {[r.range for r in fallback]}", flush=True)

    def test_f6_cancels_every_part(self):
        """F6 while the parts download: the failure screen at once, without an automatic
        retry, as with one connection; while it shows, the server sees every part's connection
        closed, and nothing that the download allocated is left. Esc goes back to the menu."""
        self.serve_recovery("--padding", str(LARGE_PADDING))
        with self.boot(**PLAIN, image=image_with_connections(CONNECTIONS), latency=LATENCY) as run:
            run.send_keys(ENTER)
            run.wait_for("Download Started at", DOWNLOAD_TIMEOUT)  # the signature's
            run.wait_for("Download Started at", DOWNLOAD_TIMEOUT)  # the image's
            time.sleep(CANCEL_AFTER)
            run.send_keys(F6)
            run.wait_for(DOWNLOAD_FAILED, SCREEN_TIMEOUT)
            run.wait_for(RETRY, SCREEN_TIMEOUT)
            # The machine still runs: only the guest can have closed them.
            parts = self.wait_for_image_connections_closed()
            run.send_keys(ESC)
            self.back_at_menu(run)
            log = self.end(run)
        self.assertIn(USER_CANCELED, log)
        self.assertNotIn(AUTO_RETRY, log)
        self.assertNotIn("TEST-LOADER", run.text)
        self.assertNotIn("RAMDisk Created", log)
        self.assert_no_download_memory_left()
        self.assertEqual(len(parts), CONNECTIONS, parts)
        print(f"cancelled: {[r.range for r in parts]} closed", flush=True)


if __name__ == "__main__":
    run_tests()
