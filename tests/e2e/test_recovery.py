#!/usr/bin/env python3
"""Cloud recovery on the emulated PC, through the firmware's own network, HTTP, TLS and RAM
disk drivers: the Ethernet entry downloads the signature and the recovery ISO, verifies it,
registers it as a RAM disk and starts the loader inside it, which returns; a connection of
the image cut halfway is resumed, one cut before its headers is fetched again, and the image
still verifies and boots; a tampered image and a signature of the wrong length are refused
with "Generic Error.", and so is a signature of 64 KiB, of which the log dumps 256 bytes; a
loader the firmware refuses is explained on the screen; the Ethernet or Wireless entry
recovers the same way over the wired card; under Secure Boot the image's signed loader
starts and an unsigned one is refused.

    python3 tests/e2e/test_recovery.py [--image PATH] [unittest arguments]

The served recovery files are those of tests/e2e/recovery_run.py.
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import ENTER, run_tests  # noqa: E402
from recovery_run import (PLAIN, REFUSED, REGISTERED, WIRED_ENTRY, WIRED_IMAGE, WIRELESS_ENTRY, WIRELESS_IMAGE,  # noqa: E402
                          RecoveryRunTest)
from served_run import DOWNLOAD_TIMEOUT  # noqa: E402


class RecoveryTest(RecoveryRunTest):
    def test_wired_recovery_boots_the_loader_in_the_ram_disk_twice(self):
        """The Ethernet entry downloads the signature and the ISO, which verifies, and starts
        the loader from the RAM disk; the loader returns and the menu comes back. The run
        released both files and the disk: choosing the entry again downloads both again, and
        the firmware then lists one RAM disk file system only, the new one."""
        self.serve_recovery()
        with self.boot(**PLAIN) as run:
            run.wait_for_screen(WIRED_ENTRY)
            started = [self.recover(run), self.recover(run)]
            log = self.end(run)
        self.assert_booted_from_ram_disks(log, started)
        for path in (WIRED_IMAGE + ".RSIG", WIRED_IMAGE):
            requests = self.requests("/" + path)
            self.assertEqual(len(requests), 2, requests)
            for request in requests:
                self.assert_whole_download(request, path)
        second_boot = log.split("Finally, boot from iso contents\n")[-1].split("Found devce")[0]
        file_systems = re.findall(r"GetFileIO Loop : Device Path Text of Device Node \[\d+\]:\n(\S+)\n", second_boot)
        self.assertEqual([p for p in file_systems if "PersistentVirtualCD(" in p], [started[1]], file_systems)

    def boot_with_a_cut(self, cut):
        """Recovers with the served files while the connection of the image is cut once after
        cut bytes (TLS records included); the image must still verify and boot. The second
        request of the image and the debug log."""
        with self.boot(**PLAIN, drop_once=cut) as run:
            started = [self.recover(run)]
            log = self.end(run)
        self.assertIn("drop-proxy: cut connection", run.stderr)
        self.assert_booted_from_ram_disks(log, started)
        first, second = self.requests("/" + WIRED_IMAGE)
        self.assertEqual((first.range, first.status), ("bytes=0-", 206), first)
        self.assertNotEqual(first.connection_id, second.connection_id)
        self.assertIn("EFI_ERROR auto-retry 5 remaining\n", log)
        return second, log

    def test_connection_cut_halfway_resumes(self):
        """Cut halfway through the image: the automatic retry asks for the rest, from the
        bytes that arrived, on a new connection."""
        self.serve_recovery()
        size = (self.served / WIRED_IMAGE).stat().st_size
        second, log = self.boot_with_a_cut(size // 2)
        resumed = int(re.fullmatch(r"bytes=(\d+)-", second.range)[1])
        self.assertTrue(0 < resumed < size // 2, second)
        self.assertEqual((second.status, second.bytes_sent, second.number), (206, size - resumed, 1), second)
        self.assertIn(f"Request header: Range: bytes={resumed}-\n", log)

    def test_connection_cut_before_the_headers_starts_again(self):
        """Cut after the handshake but before the answer's first TLS record (16 KiB, the
        headers with the first bytes of the file) is complete: nothing of the image arrived,
        so the automatic retry fetches it whole. (The signature's connection, handshake and
        answer, stays below the cut.)"""
        self.serve_recovery()
        second, _ = self.boot_with_a_cut(8000)
        self.assert_whole_download(second, WIRED_IMAGE)

    def test_refused_images_then_a_good_one(self):
        """A tampered image and a signature one byte short: "Generic Error.", nothing is booted
        and the menu comes back, with both files released (the next choice downloads them
        again). The good image served then boots."""
        refused = ["--tamper", "--short-signature"]
        with self.boot(**PLAIN) as run:
            for option in refused:
                with self.subTest(option):
                    self.serve_recovery(option)
                    mark = len(run.text)
                    run.send_keys(ENTER)
                    run.wait_for(REFUSED, DOWNLOAD_TIMEOUT)
                    self.back_at_menu(run)
                    self.assertNotIn("TEST-LOADER", run.text[mark:])
            self.serve_recovery()
            started = [self.recover(run)]
            log = self.end(run)
        self.assertEqual(log.count("DEBUG: RunISOBootSequence2(): ERROR: Verification Failed\n"), len(refused))
        self.assertEqual(log.count("Free: RunISOBootSequence2() IsoImageFile->FileBuffer "), len(refused))
        self.assertEqual(len(self.requests("/" + WIRED_IMAGE)), len(refused) + 1)
        self.assertEqual(len(self.requests("/" + WIRED_IMAGE + ".RSIG")), len(refused) + 1)
        refused_runs, good_run = log.rsplit("ERROR: Verification Failed\n", 1)
        self.assertNotIn("RAMDisk Created", refused_runs)
        self.assert_booted_from_ram_disks(good_run, started)

    def test_oversized_signature_is_dumped_in_part_and_refused(self):
        """A signature file of 64 KiB: the debug log dumps its first 256 bytes, the size of a
        valid one, and says how many it left out; the image is refused with "Generic Error."
        and the menu comes back."""
        self.serve_recovery("--signature-size", str(64 * 1024))
        with self.boot(**PLAIN) as run:
            chosen = run.elapsed()
            run.send_keys(ENTER)
            run.wait_for(REFUSED, DOWNLOAD_TIMEOUT)
            print(f"refused {run.elapsed() - chosen:.1f} s after the choice", flush=True)
            self.back_at_menu(run)
            log = self.end(run)
        dump = log.split("DEBUG: RunISOBootSequence2(): SUCCESS. RSIG File Contents:\n", 1)[1]
        rows = dump.split("\n")
        self.assertTrue(all(re.fullmatch(r"( [0-9a-f]{2}){16}", row) for row in rows[:16]), rows[:17])
        self.assertEqual(rows[16:18], [" ... 65280 bytes left out", ""])
        self.assertIn("DEBUG: VerifySignature(): SignatureSize[65536]", log)
        self.assertIn("DEBUG: RunISOBootSequence2(): ERROR: Verification Failed\n", log)
        self.assertNotIn("TEST-LOADER", run.text)

    def test_broken_loader_is_explained(self):
        """A verified image whose loader is no EFI program: the firmware's LoadImage refuses
        it, the screen tells so with "Generic Error." below, and the menu comes back; the log
        keeps the LoadImage Failed line."""
        broken = self.served.parent / "broken-loader.efi"
        broken.write_bytes(b"not an EFI program\n" * 512)
        self.serve_recovery("--loader", str(broken), "--unsigned-loader")
        with self.boot(**PLAIN) as run:
            run.send_keys(ENTER)
            run.wait_for_screen(lambda shot: "Booting the recovery image failed." in shot and REFUSED in shot,
                                DOWNLOAD_TIMEOUT)
            self.back_at_menu(run)
            log = self.end(run)
        self.assertRegex(log, r"DEBUG: BootIsoImage\(\): ERROR: LoadImage Failed\. Status = \d+\n")
        self.assertIn("RAMDisk Created", log)
        self.assertNotIn("Verification Failed", log)
        self.assertNotIn("TEST-LOADER", run.text)

    def test_wireless_entry_recovers_over_the_wired_card(self):
        """On a machine with wireless deployment (the 000 family) the first entry is the
        Ethernet or Wireless recovery: with the wired card alone it comes up over Ethernet,
        fetches the WinRE files and boots their loader the same way."""
        self.serve_recovery()
        with self.boot() as run:
            run.wait_for_screen(WIRELESS_ENTRY)
            started = [self.recover(run)]
            log = self.end(run)
        self.assertIn("DEBUG: UefiMain(): User selected bootoption = [8]\n", log)
        self.assertIn("Ethernet [eth0] connection success", run.text)
        self.assert_booted_from_ram_disks(log, started)
        for path in (WIRELESS_IMAGE + ".RSIG", WIRELESS_IMAGE):
            requests = self.requests("/" + path)
            self.assertEqual(len(requests), 1, requests)
            self.assert_whole_download(requests[0], path)
        self.assertEqual(self.requests("/" + WIRED_IMAGE), [])

    def test_secure_boot_starts_the_signed_loader(self):
        """Secure Boot enforced: the image's loader, signed as a real one is, starts from the
        RAM disk as without Secure Boot."""
        self.serve_recovery()
        with self.boot(**PLAIN, secure_boot=True) as run:
            started = [self.recover(run)]
            log = self.end(run)
        self.assert_booted_from_ram_disks(log, started)

    def test_secure_boot_refuses_an_unsigned_loader(self):
        """Secure Boot enforced: the loader of an image that verifies but is not signed for
        Secure Boot is refused by the firmware when it is loaded; nothing starts, the RAM disk
        goes and the menu comes back."""
        self.serve_recovery("--unsigned-loader")
        with self.boot(**PLAIN, secure_boot=True) as run:
            run.send_keys(ENTER)
            run.wait_for("Download Completed", DOWNLOAD_TIMEOUT)
            self.back_at_menu(run)
            log = self.end(run)
        self.assertNotIn("TEST-LOADER", run.text)
        (_, base), = REGISTERED.findall(log)
        # The firmware's image verification: EFI_ACCESS_DENIED.
        self.assertIn("DEBUG: BootIsoImage(): ERROR: LoadImage Failed. Status = 15\n", log)
        self.assertIn(f"Free: RunISOBootSequence() IsoImageFile->FileBuffer {int(base, 16):x}\n", log)
        self.assertNotIn("StartImage() start", log)


if __name__ == "__main__":
    run_tests()
