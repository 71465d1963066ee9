"""What the scenarios with the test web server share: a test case that boots the image with a
USB stick (so the debug log is on) and a served folder of its own, reads the menu, and reads
the server's access log and the stick's log back afterwards.

    class MyTest(ServedRunTest):
        def test_it(self):
            ...lay out self.served...
            with self.boot() as run:
                run.send_keys(ENTER)
                self.back_at_menu(run)
                log = self.end(run)
            self.requests("/some/path")
"""

import re
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from qemu_run import F6, REPO_ROOT, QemuRun, image_under_test
from scenario_texts import BIOS_VERSION, MENU_KEYS, PRIOR_BOOT, USER_AGENT
from server_log import read_requests

# Seconds: the whole run as the runner's backstop; the wait for the first menu; for a
# download with the network bring-up before it (DHCP takes some seconds); for a screen after
# a key; for the reset.
RUN_TIMEOUT = 280
FIRST_SCREEN_TIMEOUT = 90
DOWNLOAD_TIMEOUT = 120
SCREEN_TIMEOUT = 30
RESET_TIMEOUT = 30



def guest_addresses():
    """The addresses under which the guest reaches the server, {"download": ..., "service":
    ...}, from tools/guest-addresses (the image's default hosts)."""
    text = (REPO_ROOT / "tools" / "guest-addresses").read_text()
    return {name.lower(): address for name, address in re.findall(r"^GUEST_(\w+)_ADDRESS=(\S+)$", text, re.M)}


class ServedRunTest(unittest.TestCase):
    """self.served is the served folder (empty at first), self.usb the stick, self.server_log
    and self.server_errors the server's logs, self.hosts the guest-side addresses."""

    def setUp(self):
        if not image_under_test().is_file():
            self.fail(f"no firmware image at {image_under_test()}: build it with 'make image'")
        self.work = Path(tempfile.mkdtemp(prefix="e2e-served-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.served = self.work / "served"
        self.served.mkdir()
        self.usb = self.work / "usb"
        (self.usb / "MorvexLog").mkdir(parents=True)
        self.server_log = self.work / "access.log"
        self.server_errors = self.work / "error.log"
        self.hosts = guest_addresses()
        self.started = time.monotonic()

    def tearDown(self):
        print(f"--- {self.id()}: {time.monotonic() - self.started:.1f} s ---", flush=True)

    def boot(self, bios_version=BIOS_VERSION, prior_boot=PRIOR_BOOT, served=True, image=None, **options):
        """Boots the machine (by default the one with every entry; None for both is plain
        AAVMF) with the served folder (with served False no server, for a machine without a
        network card), and waits for the menu. image is another image than the one under
        test."""
        if served:
            options.update(serve=self.served, server_log=self.server_log, server_error_log=self.server_errors)
        image = image or image_under_test()
        if not image.is_file():
            self.fail(f"no firmware image at {image}: build it with 'make image'")
        run = QemuRun(image, usb=self.usb, bios_version=bios_version, prior_boot=prior_boot,
                      timeout=RUN_TIMEOUT, **options)
        self.addCleanup(run.stop)
        run.wait_for(MENU_KEYS, FIRST_SCREEN_TIMEOUT)
        return run

    def back_at_menu(self, run):
        run.wait_for(MENU_KEYS, SCREEN_TIMEOUT)

    def end(self, run):
        """F6 and the reset; the stick's debug log."""
        run.send_keys(F6)
        self.assertEqual(run.wait_exit(RESET_TIMEOUT), 0, f"runner status{run.context()}")
        return (self.usb / "MorvexLog" / "boot.log").read_text(encoding="latin-1")

    def requests(self, path):
        """The server's requests for path (from the served folder's root, with the slash)."""
        return [r for r in read_requests(self.server_log) if r.path == path]

    def assert_whole_download(self, request, path, host="download"):
        """request fetched the whole served file at path (inside the served folder) from
        host ("download" or "service"), with the downloader's headers, on a connection of its
        own."""
        self.assertEqual((request.method, request.path, request.protocol, request.status, request.range,
                          request.host, request.user_agent, request.connection),
                         ("GET", "/" + path, "HTTP/1.1", 206, "bytes=0-", self.hosts[host], USER_AGENT,
                          "keep-alive"), request)
        self.assertEqual(request.bytes_sent, (self.served / path).stat().st_size)
        self.assertEqual(request.number, 1, f"not the first request on its connection: {request}")
        self.assertTrue(request.tls.startswith("TLSv1.2/"), request)
