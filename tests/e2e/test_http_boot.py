#!/usr/bin/env python3
"""The application started as the machines start it, as an HTTP-boot target: the firmware's
own HTTP-boot driver fetches CloudServices.efi from the test web server and the image is
started under the network card's device path (MAC, IPv4, Uri), without load options, after
the driver's own DHCP on the card. The menu comes up, the VDI entry
downloads and starts its application, and the debug log tells the device path and that it is
no Wi-Fi boot.

    python3 tests/e2e/test_http_boot.py [--image PATH] [unittest arguments]

tools/run-qemu --http-boot serves the image beside the test applications
(tools/make-served-apps) and has the test launcher (tests/e2e/maker-firmware) start it by
HTTP boot; the machine is of the 000 family with a prior boot, as in test_download.py.
"""

import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import DOWN, ENTER, REPO_ROOT, image_under_test, run_tests  # noqa: E402
from scenario_texts import app_line, ENTRIES, USER_AGENT, VDI  # noqa: E402
from served_run import DOWNLOAD_TIMEOUT, ServedRunTest  # noqa: E402

BOOT_PATH = "/CloudServices.efi"
# What the firmware's HTTP-boot driver and the launcher write on the console before the menu.
DRIVER_START = ">>Start HTTP Boot over IPv4"
FETCHED = re.compile(r"MakerFirmware: HTTP boot fetched (\d+) bytes")
# The loaded image's device path as the wireless check logs it, the second time alone and
# up to the line's end: the card, its IPv4 node with the address the driver's DHCP got, the
# boot URL.
DEVICE_PATH = re.compile(r"(PciRoot\([^\n]*?)/MAC\((\w{12}),0x1\)/IPv4\(([^)]*)\)/Uri\(([^)]*)\)\n")
NOT_WIRELESS = "DEBUG: IsWirelessSelected(): WIFI_DEV_PATH not found in "
# QEMU's user-mode network: the guest's address from its DHCP server, the first card's MAC.
GUEST_ADDRESS = "10.0.2.15"
FIRST_MAC = "525400123456"


class HttpBootTest(ServedRunTest):
    def test_http_booted_application_runs_vdi(self):
        """HTTP boot to the menu, the VDI entry end to end, F6; the log holds the device path
        with its Uri node and no Wi-Fi, the server the driver's fetch and the VDI download."""
        subprocess.run([str(REPO_ROOT / "tools" / "make-served-apps"), "--apps", str(image_under_test().parent),
                        str(self.served)], check=True)
        with self.boot(http_boot=True) as run:
            self.assertIn(DRIVER_START, run.text)
            fetched = FETCHED.search(run.text)
            self.assertIsNotNone(fetched, run.context())
            run.send_keys(*[DOWN] * ENTRIES[VDI][0], ENTER)
            run.wait_for(app_line("success", VDI), DOWNLOAD_TIMEOUT)
            self.back_at_menu(run)
            log = self.end(run)
        self.assertEqual(int(fetched.group(1)), image_under_test().stat().st_size)

        self.assertIn(NOT_WIRELESS + "PciRoot(", log)
        self.assertIn("DEBUG: IsWirelessSelected(): End [0]\n", log)
        path = DEVICE_PATH.search(log)
        self.assertIsNotNone(path, f"no device path of an HTTP boot in the log:\n{log[:2000]}")
        _, mac, ipv4, uri = path.groups()
        self.assertEqual(mac, FIRST_MAC)
        self.assertEqual(uri, f"https://{self.hosts['download']}{BOOT_PATH}")
        self.assertIn(f"DHCP,{GUEST_ADDRESS},", ipv4)

        boot = self.requests(BOOT_PATH)
        self.assertTrue(boot and all(r.user_agent == USER_AGENT and r.status == 200 for r in boot), boot)
        self.assertEqual(boot[-1].method, "GET")
        self.assertEqual(boot[-1].bytes_sent, image_under_test().stat().st_size)
        vdi = self.requests("/" + ENTRIES[VDI][1])
        self.assertEqual(len(vdi), 1, vdi)
        self.assert_whole_download(vdi[0], ENTRIES[VDI][1])

    def test_signed_image_http_boots_under_secure_boot(self):
        """Secure Boot enforced: the served image is signed, and the firmware's image check
        lets the HTTP-booted copy start; the menu comes up and F6 ends the run."""
        with self.boot(http_boot=True, secure_boot=True) as run:
            self.assertIsNotNone(FETCHED.search(run.text), run.context())
            log = self.end(run)
        self.assertIn(NOT_WIRELESS + "PciRoot(", log)
        self.assertEqual(DEVICE_PATH.search(log).group(4), f"https://{self.hosts['download']}{BOOT_PATH}")
        self.assertEqual([r.status for r in self.requests(BOOT_PATH) if r.method == "GET"], [200])


if __name__ == "__main__":
    run_tests()
