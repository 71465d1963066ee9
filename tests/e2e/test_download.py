#!/usr/bin/env python3
"""Download and run on the emulated PC, through the firmware's own HTTP and TLS drivers: the
menu's VDI, field-service and firmware-update entries fetch their application from the test
web server and start it with its load options; a kept download starts again without a
request; the field service ends in a restart; a missing file offers the retry that then
succeeds; an untrusted server certificate fails the download; under Secure Boot an unsigned
application is refused while a signed one starts.

    python3 tests/e2e/test_download.py [--image PATH] [unittest arguments]

The served applications are the test applications that the firmware build puts next to the
image (tests/e2e/test-apps, laid out by tools/make-served-apps): each writes
"TEST-APP <name> options: [...]" and returns its status. tools/run-qemu --serve runs the
server (nginx on loopback) and reads its access log back (tests/e2e/server_log.py). The
machine is of the 000 family with a prior boot, so the menu offers all seven entries.
"""

import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import DOWN, ENTER, ESC, REPO_ROOT, image_under_test, run_tests  # noqa: E402
from scenario_texts import app_line, DOWNLOAD_FAILED, ENTRIES, FW_UPDATE, RESTART, RETRY, SERVICE, VDI  # noqa: E402
from server_log import read_requests  # noqa: E402
from served_run import DOWNLOAD_TIMEOUT, RESET_TIMEOUT, SCREEN_TIMEOUT, ServedRunTest  # noqa: E402

class DownloadTest(ServedRunTest):
    def serve(self, **apps):
        """Lays out the served folder: the test application that succeeds at every entry's
        path, or the one of apps (entry=success, not-found, load-error, or none for no file)."""
        slots = [f"{entry}={app}" for entry, app in apps.items()]
        subprocess.run([str(REPO_ROOT / "tools" / "make-served-apps"), "--apps", str(image_under_test().parent),
                        str(self.served), *slots], check=True)

    def choose(self, run, entry):
        """Chooses the entry on the menu that the run shows."""
        run.send_keys(*[DOWN] * ENTRIES[entry][0], ENTER)

    def requests_for(self, entry):
        return self.requests("/" + ENTRIES[entry][1])

    def assert_fetched(self, request, entry):
        _, path, host, _ = ENTRIES[entry]
        self.assert_whole_download(request, path, host)

    def test_vdi_runs_with_its_options_then_again_without_download(self):
        """The VDI entry downloads vdi.efi and starts it with "-m"; the menu comes back. A
        second choice starts the kept copy: the server sees one request only."""
        self.serve()
        with self.boot() as run:
            self.choose(run, VDI)
            run.wait_for(app_line("success", VDI), DOWNLOAD_TIMEOUT)
            self.back_at_menu(run)
            self.choose(run, VDI)
            run.wait_for(app_line("success", VDI), SCREEN_TIMEOUT)
            self.back_at_menu(run)
            log = self.end(run)
        requests = self.requests_for(VDI)
        self.assertEqual(len(requests), 1, requests)
        self.assert_fetched(requests[0], VDI)
        self.assertIn("Download for [vdi.efi] already completed", log)

    def test_field_service_then_restart(self):
        """The field-service entry fetches RbService.efi from the service host and starts it
        with "--production"; then the restart prompt, and a key resets the machine."""
        self.serve()
        with self.boot() as run:
            self.choose(run, SERVICE)
            run.wait_for(app_line("success", SERVICE), DOWNLOAD_TIMEOUT)
            run.wait_for(RESTART, SCREEN_TIMEOUT)
            run.send_keys("x")
            self.assertEqual(run.wait_exit(RESET_TIMEOUT), 0, f"runner status{run.context()}")
        requests = self.requests_for(SERVICE)
        self.assertEqual(len(requests), 1, requests)
        self.assert_fetched(requests[0], SERVICE)

    def test_firmware_update_runs_without_options(self):
        """The firmware-update entry fetches FwUpdateA.efi and starts it without load options."""
        self.serve()
        with self.boot() as run:
            self.choose(run, FW_UPDATE)
            run.wait_for(app_line("success", FW_UPDATE), DOWNLOAD_TIMEOUT)
            self.back_at_menu(run)
            self.end(run)
        requests = self.requests_for(FW_UPDATE)
        self.assertEqual(len(requests), 1, requests)
        self.assert_fetched(requests[0], FW_UPDATE)

    def test_application_status(self):
        """An application returning EFI_NOT_FOUND counts as left by the user: back to the
        menu without a failure. For one returning an error (EFI_LOAD_ERROR) the status is
        printed, and its copy is dropped: the next choice downloads it again, on a connection
        of its own. (The failure dialog is gone by then: the application had the screen.)"""
        self.serve(**{FW_UPDATE: "not-found", VDI: "load-error"})
        with self.boot() as run:
            self.choose(run, FW_UPDATE)
            run.wait_for(app_line("not-found", FW_UPDATE), DOWNLOAD_TIMEOUT)
            mark = len(run.text)
            self.back_at_menu(run)
            self.assertNotIn("Error.", run.text[mark:])
            self.choose(run, VDI)
            run.wait_for(app_line("load-error", VDI), DOWNLOAD_TIMEOUT)
            run.wait_for("StartImage ends. Check the status = 1\n", SCREEN_TIMEOUT)
            self.back_at_menu(run)
            self.choose(run, VDI)
            run.wait_for(app_line("load-error", VDI), DOWNLOAD_TIMEOUT)
            self.back_at_menu(run)
            self.end(run)
        self.assertEqual(len(self.requests_for(FW_UPDATE)), 1)
        downloads = self.requests_for(VDI)
        self.assertEqual(len(downloads), 2, downloads)
        for request in downloads:
            self.assert_fetched(request, VDI)

    def test_missing_file_then_retry(self):
        """A file the server does not have (404): the failure dialog with the retry prompt;
        once the file is there, R downloads and starts it."""
        self.serve(**{VDI: "none"})
        with self.boot() as run:
            self.choose(run, VDI)
            run.wait_for("HTTP_STATUS_404_NOT_FOUND", DOWNLOAD_TIMEOUT)
            run.wait_for(DOWNLOAD_FAILED, SCREEN_TIMEOUT)
            run.wait_for(RETRY, SCREEN_TIMEOUT)
            self.serve()
            run.send_keys("R")
            run.wait_for(app_line("success", VDI), DOWNLOAD_TIMEOUT)
            self.back_at_menu(run)
            self.end(run)
        self.assertEqual([r.status for r in self.requests_for(VDI)], [404, 206])

    def test_untrusted_server_certificate(self):
        """A server whose certificate no trusted CA signed: the firmware ends the TLS
        handshake, no request gets through, the download fails with the retry prompt; Esc goes
        back to the menu."""
        self.serve()
        with self.boot(untrusted_server=True) as run:
            self.choose(run, VDI)
            run.wait_for(DOWNLOAD_FAILED, DOWNLOAD_TIMEOUT)
            run.wait_for(RETRY, SCREEN_TIMEOUT)
            run.send_keys(ESC)
            self.back_at_menu(run)
            self.end(run)
        self.assertNotIn("TEST-APP", run.text)
        self.assertEqual(read_requests(self.server_log), [])
        # The guest reached the server and gave up during the handshake.
        self.assertIn("peer closed connection in SSL handshake", self.server_errors.read_text())

    def test_secure_boot_refuses_unsigned_application(self):
        """Secure Boot enforced: the unsigned vdi.efi is downloaded but refused ("Generic
        Error."), the signed FwUpdateA.efi starts."""
        self.serve()
        with self.boot(secure_boot=True, serve_unsigned=[ENTRIES[VDI][1]]) as run:
            self.choose(run, VDI)
            run.wait_for("Generic Error.", DOWNLOAD_TIMEOUT)
            self.back_at_menu(run)
            self.assertNotIn("TEST-APP", run.text)
            self.choose(run, FW_UPDATE)
            run.wait_for(app_line("success", FW_UPDATE), DOWNLOAD_TIMEOUT)
            self.back_at_menu(run)
            log = self.end(run)
        self.assertEqual([r.status for r in self.requests_for(VDI)], [206])
        # Refused by the firmware's image verification: EFI_ACCESS_DENIED.
        self.assertIn("LoadImage Failed. Check the File Type. Status = 15\n", log)


if __name__ == "__main__":
    run_tests()
