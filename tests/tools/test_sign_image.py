#!/usr/bin/env python3
"""tools/sign-image: a signature the image verifies, or a refusal that leaves an existing
signature as it was."""

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SIGN_IMAGE = ROOT / "tools" / "sign-image"


def openssl(*arguments):
    subprocess.run(["openssl", *arguments], check=True, capture_output=True)


class SignImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = Path(tempfile.mkdtemp(prefix="sign-image-keys-"))
        for name, options in [("rsa2048", ["-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"]),
                              ("rsa4096", ["-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:4096"]),
                              ("ec", ["-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"])]:
            openssl("genpkey", *options, "-out", cls.keys / f"{name}.key")
        openssl("pkey", "-in", cls.keys / "rsa2048.key", "-pubout", "-out", cls.keys / "rsa2048.pem")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, ignore_errors=True)

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="sign-image-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.image = self.folder / "VKR_WinPE_ARM64.ISO"
        self.image.write_bytes(bytes(range(256)) * 1000)
        self.signature = self.folder / "VKR_WinPE_ARM64.ISO.RSIG"

    def sign(self, key, image=None):
        return subprocess.run([SIGN_IMAGE, key, image or self.image], capture_output=True, text=True)

    def test_signature_verifies_with_the_public_key(self):
        result = self.sign(self.keys / "rsa2048.key")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.signature.stat().st_size, 256)
        verify = subprocess.run(["openssl", "dgst", "-sha256", "-verify", self.keys / "rsa2048.pem",
                                 "-signature", self.signature, self.image], capture_output=True, text=True)
        self.assertEqual(verify.stdout.strip(), "Verified OK")
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), [self.image.name, self.signature.name])

    def test_refusals_leave_the_existing_signature(self):
        cases = [
            ("a public key", self.keys / "rsa2048.pem", None, "is not a private key"),
            ("an RSA-4096 key", self.keys / "rsa4096.key", None, "is not an RSA-2048 private key"),
            ("an EC key", self.keys / "ec.key", None, "is not an RSA-2048 private key"),
            ("no key file", self.folder / "missing.key", None, "is not a private key"),
            ("no image", self.keys / "rsa2048.key", self.folder / "missing.ISO", "no image"),
        ]
        old = b"an earlier signature"
        for what, key, image, message in cases:
            with self.subTest(what):
                self.signature.write_bytes(old)
                result = self.sign(key, image)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.signature.read_bytes(), old)
                self.assertEqual(sorted(p.name for p in self.folder.iterdir()),
                                 [self.image.name, self.signature.name])


if __name__ == "__main__":
    unittest.main()
