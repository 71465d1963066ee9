#!/usr/bin/env python3
"""The signature check of recovery images on the emulated PC's own firmware, with the
libcrypto built for the image: a signed image verifies, the same image with one bit changed
does not, and an empty image verifies against a signature over no bytes; the debug log shows
each check's trace with the image's SHA-256. SHA-256 runs on the processor's SHA-2 instructions
(every CPU model of QEMU's that the firmware boots on has them) and gets FIPS 180-4's examples
right.

    python3 tests/e2e/test_signature.py [--image PATH] [unittest arguments]

The checks run in the signature harness (tests/e2e/signature-harness), which the firmware
build puts next to the image (default build/firmware/CloudServices.efi, or
$CLOUD_E2E_IMAGE, or --image). The files are signed with the development key
(build/keys/signing.key, tools/sign-image), which builds without CLOUD_SIGNING_KEY verify
with. A missing harness fails the test.
"""

import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import image_under_test, QemuRun, REPO_ROOT, run_tests  # noqa: E402

RUN_TIMEOUT = 240
RESULTS_TIMEOUT = 120
RESET_TIMEOUT = 30

SIGN_IMAGE = REPO_ROOT / "tools" / "sign-image"
DEVELOPMENT_KEY = REPO_ROOT / "build" / "keys" / "signing.key"

# EFI_SUCCESS and EFI_SECURITY_VIOLATION as the harness prints them (the low 32 bits).
SUCCESS, SECURITY_VIOLATION = 0, 26

SHA256 = re.compile(r"Signature harness: SHA-256 \[([^]]*)\] known answers \[(\d+) of (\d+)\]")
RESULT = re.compile(r"Signature harness: (\S+) status \[(-?\d+)\] bytes \[(\d+)\] ms \[(\d+)\]")


def digest_dump(data):
    digest = hashlib.sha256(data).digest()
    rows = ["".join(f" {byte:02x}" for byte in digest[start:start + 16]) for start in (0, 16)]
    return "DEBUG: VerifySignature(): Input File Digest:\n" + "\n".join(rows) + "\n\n"


class SignatureTest(unittest.TestCase):
    def test_signed_tampered_and_empty_images(self):
        harness = image_under_test().parent / "SignatureHarness.efi"
        self.assertTrue(harness.is_file(), f"no signature harness at {harness}")
        with tempfile.TemporaryDirectory(prefix="signature-e2e.") as work:
            disk, stick = Path(work) / "disk", Path(work) / "stick"
            (stick / "MorvexLog").mkdir(parents=True)
            disk.mkdir()
            image = os.urandom(256 * 1024)
            tampered = bytearray(image)
            tampered[4321] ^= 0x08
            (disk / "image.bin").write_bytes(image)
            (disk / "empty.bin").write_bytes(b"")
            for name in ("image.bin", "empty.bin"):
                subprocess.run([str(SIGN_IMAGE), str(DEVELOPMENT_KEY), str(disk / name)], check=True)
            (disk / "tampered.bin").write_bytes(bytes(tampered))
            (disk / "tampered.bin.RSIG").write_bytes((disk / "image.bin.RSIG").read_bytes())

            run = QemuRun(harness, disk=disk, usb=stick, timeout=RUN_TIMEOUT)
            try:
                run.wait_for("Signature harness: done", timeout=RESULTS_TIMEOUT)
                run.wait_exit(RESET_TIMEOUT)
            finally:
                run.stop()
            self.assertEqual(SHA256.findall(run.text), [("ARMv8 SHA-2 instructions", "5", "5")], run.context())
            results = {match[1]: (int(match[2]), int(match[3])) for match in RESULT.finditer(run.text)}
            self.assertEqual(results, {"image.bin": (SUCCESS, len(image)),
                                       "tampered.bin": (SECURITY_VIOLATION, len(image)),
                                       "empty.bin": (SUCCESS, 0)}, run.context())

            log = (stick / "MorvexLog" / "boot.log").read_text(encoding="latin-1")
            checks = re.findall(r"DEBUG: VerifySignature\(\): SignatureSize\[256\] InputFileSize\[(\d+)\]\n"
                                r"Allocate: VerifySignature\(\) HashContext ([0-9a-f]+)\n"
                                r"(DEBUG: VerifySignature\(\): Input File Digest:\n(?: [0-9a-f]{2}){16}\n"
                                r"(?: [0-9a-f]{2}){16}\n\n)"
                                r"(DEBUG: VerifySignature\(\): ERROR: RsaPkcs1Verify Failed\n)?"
                                r"Free: VerifySignature\(\) HashContext ([0-9a-f]+)\n", log)
            self.assertEqual(len(checks), 3, log)
            for (size, allocated, dump, failed, freed), data in zip(checks, (image, bytes(tampered), b"")):
                self.assertEqual(int(size), len(data))
                self.assertEqual(dump, digest_dump(data))
                self.assertEqual(bool(failed), data == bytes(tampered))
                self.assertEqual(allocated, freed)


if __name__ == "__main__":
    run_tests()
