"""What the cloud recovery scenarios share (test_recovery.py, test_faults.py): the served
recovery files, the choice of the recovery entry, and the check that the loader was started
from the RAM disk of the downloaded image.

    class MyTest(RecoveryRunTest):
        def test_it(self):
            self.serve_recovery()
            with self.boot(**PLAIN) as run:
                started = [self.recover(run)]
                log = self.end(run)
            self.assert_booted_from_ram_disks(log, started)

The served ISO is made by tools/make-recovery-iso with the test loader that the firmware
build puts next to the image (tests/e2e/test-loader), which writes
"TEST-LOADER started from <device path>" and returns, and it is signed with the development
key, which the image under test must have been built with (no CLOUD_SIGNING_KEY). The
loader starts only after the signature check, an RSA signature over the SHA-256 digest of
the whole image: a boot proves that the downloaded bytes are the served ones.
"""

import re
import subprocess

from qemu_run import ENTER, REPO_ROOT, firmware_args, image_under_test
from served_run import DOWNLOAD_TIMEOUT, ServedRunTest

DEVELOPMENT_KEY = REPO_ROOT / "build" / "keys" / "signing.key"
FOLDER = "pcfiles/crebuild/bimage/wim_staging/"
WIRED_IMAGE, WIRELESS_IMAGE = FOLDER + "VKR_WinPE_ARM64.ISO", FOLDER + "VKR_WinRE_ARM64.ISO"
WIRED_ENTRY = "Morvex Cloud Rebuild Recovery (Ethernet Only)"
WIRELESS_ENTRY = "Morvex Cloud Rebuild Recovery (Ethernet or Wireless)"
# A machine of no family (plain AAVMF, no maker firmware): the Ethernet entry comes first.
PLAIN = {"bios_version": None, "prior_boot": None}

LOADER_STARTED = re.compile(r"TEST-LOADER started from (\S+)\nTEST-LOADER file (\S+)\n")
REGISTERED = re.compile(r"RAMDisk Created: DevicePath=(PersistentVirtualCD\((0x[0-9A-Fa-f]+),[^)]*\))\n")
REFUSED = "Generic Error."


class RecoveryRunTest(ServedRunTest):
    def serve_recovery(self, *options):
        """Lays out the recovery files (tools/make-recovery-iso with options) in the served
        folder."""
        subprocess.run([str(REPO_ROOT / "tools" / "make-recovery-iso"), "--loader",
                        str(image_under_test().parent / "TestLoader.efi"), "--key", str(DEVELOPMENT_KEY),
                        *firmware_args(), *options, str(self.served)], check=True)

    def image_size(self):
        return (self.served / WIRED_IMAGE).stat().st_size

    def fresh_logs(self):
        """Empties the stick's debug log and the server's access log, for another boot in
        the same test."""
        for path in (self.usb / "MorvexLog" / "boot.log", self.server_log):
            path.unlink(missing_ok=True)

    def recover_once(self, **options):
        """One boot of the plain machine that recovers with the served files; its run, the
        stick's log and the requests of the image. The loader started from the RAM disk."""
        self.fresh_logs()
        with self.boot(**PLAIN, **options) as run:
            started = [self.recover(run)]
            log = self.end(run)
        self.assert_booted_from_ram_disks(log, started)
        self.assertIn(f"Content[{self.image_size()}] ", log)
        return run, log, self.requests("/" + WIRED_IMAGE)

    def recover(self, run, choose=True):
        """Chooses the first entry, the recovery (unless choose is False: it runs already),
        and waits for the loader: the device path it was started from. Then the menu again,
        once the recovery has cleaned up."""
        if choose:
            run.send_keys(ENTER)
        match = run.wait_for(LOADER_STARTED, DOWNLOAD_TIMEOUT)
        self.assertEqual(match[2], r"EFI\BOOT\BOOTAA64.efi")
        self.back_at_menu(run)
        return match[1]

    def assert_booted_from_ram_disks(self, log, started):
        """Each loader start of started came from the RAM disk that the recovery registered
        for it, in order: a persistent virtual CD with the El Torito image as a CD-ROM
        partition. Each disk's memory, the downloaded image, was released afterwards."""
        disks = REGISTERED.findall(log)
        self.assertEqual(len(disks), len(started), disks)
        released = [int(address, 16) for address in
                    re.findall(r"Free: RunISOBootSequence\(\) IsoImageFile->FileBuffer ([0-9a-f]+)\n", log)]
        for (disk, base), path in zip(disks, started):
            self.assertTrue(path.startswith(disk + "/CDROM("), f"loader started from {path}, disk {disk}")
            self.assertIn(int(base, 16), released)
        self.assertEqual(log.count("DEBUG: BootIsoImage() returns [0]\n"), len(started))
        self.assertNotIn("Verification Failed", log)
