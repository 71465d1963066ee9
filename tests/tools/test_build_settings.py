#!/usr/bin/env python3
"""The build settings: what make is given reaches the image and nothing else does, and a
release build refuses what cannot work or weakens the recovery's signature check. Each test
configures (and, where it says so, builds) the firmware image in a scratch folder of its own."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DEV_KEY = ROOT / "build" / "keys" / "signing.pem"
TEST_HOST = "10.0.2.100"


def run(command, **kwargs):
    return subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def words(text):
    """Text with its line breaks and runs of blanks as single blanks (CMake wraps its errors)."""
    return " ".join(text.split())


def make_public_key(folder, name, *options):
    """An RSA key pair made with openssl; returns the path of its PEM public key."""
    private = folder / f"{name}.key"
    public = folder / f"{name}.pem"
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", *options, "-out", private],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-out", public], check=True, capture_output=True)
    return public


def host_of_length(length):
    """A host name of exactly length characters."""
    name = ("a" * 9 + ".") * (length // 10) + "b" * (length % 10)
    return name.strip(".").ljust(length, "c")


class ScratchBuild(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="build-settings-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.build = self.scratch / "firmware"

    def configure(self, **settings):
        command = ["cmake", "-S", ".", "-B", self.build, "-DCMAKE_TOOLCHAIN_FILE=cmake/Aarch64Uefi.cmake"]
        command += [f"-D{name}={value}" for name, value in settings.items()]
        return run(command)

    def generated(self, name):
        return (self.build / "generated" / name).read_text()


class MakeSettingsTest(ScratchBuild):
    def make_image(self, *settings):
        result = run(["make", "image", f"FIRMWARE_BUILD={self.build}", "JOBS=4", *settings])
        self.assertEqual(result.returncode, 0, result.stdout)
        return result.stdout, (self.build / "CloudServices.efi").read_bytes()

    def test_a_setting_given_once_does_not_stick(self):
        output, image = self.make_image("CLOUD_DOWNLOAD_HOST=downloads.example.com",
                                        "CLOUD_SERVICE_HOST=service.example.com")
        self.assertIn("-- Download host: downloads.example.com\n", output)
        self.assertIn("-- Service host: service.example.com\n", output)
        self.assertIn("https://downloads.example.com/pcfiles/".encode("utf-16-le"), image)

        # The next make without the settings builds for the defaults again, and says so.
        output, image = self.make_image()
        self.assertIn(f"-- Download host: {TEST_HOST}\n", output)
        self.assertIn("-- Service host: 10.0.2.101\n", output)
        self.assertIn(f"-- Signing key: {DEV_KEY} (the development key)\n", output)
        self.assertIn("-- Release build: OFF\n", output)
        self.assertNotIn("downloads.example.com".encode("utf-16-le"), image)
        self.assertIn(f"https://{TEST_HOST}/pcfiles/".encode("utf-16-le"), image)
        self.assertIn(f'"{TEST_HOST}"', self.generated("BuildSettings.h"))


class ReleaseRefusalTest(ScratchBuild):
    def release(self, key, download="downloads.example.com", service="service.example.com"):
        return self.configure(CLOUD_RELEASE="ON", CLOUD_DOWNLOAD_HOST=download, CLOUD_SERVICE_HOST=service,
                              CLOUD_SIGNING_KEY=key)

    def test_release_keys(self):
        good = make_public_key(self.scratch, "release", "-pkeyopt", "rsa_keygen_bits:2048")
        copy_of_dev_key = self.scratch / "copy-of-dev.pem"
        shutil.copy(DEV_KEY, copy_of_dev_key)
        refused = [
            ("the development key by its path", DEV_KEY, "is the development key of build/keys"),
            ("a copy of the development key", copy_of_dev_key, "is the development key of build/keys"),
            ("an exponent of 3", make_public_key(self.scratch, "e3", "-pkeyopt", "rsa_keygen_bits:2048",
                                                 "-pkeyopt", "rsa_keygen_pubexp:3"), "is 0x3;"),
            ("an RSA-4096 key", make_public_key(self.scratch, "rsa4096", "-pkeyopt", "rsa_keygen_bits:4096"),
             "is not the PEM file of an RSA-2048 public key"),
        ]
        for what, key, message in refused:
            with self.subTest(what):
                result = self.release(key)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(message, words(result.stdout))
        result = self.release(good)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn(f"-- Signing key: {good}\n", result.stdout)
        self.assertIn("-- Release build: ON\n", result.stdout)
        self.assertIn(f"({good})", self.generated("SigningKey.h").splitlines()[0])

    def test_host_lengths_are_those_of_the_download_url_buffer(self):
        # The longest URLs of each host: the recovery signature's (download host) and the
        # field-service application's (service host) must fit the downloader's BootUrl.
        key = make_public_key(self.scratch, "release", "-pkeyopt", "rsa_keygen_bits:2048")
        cases = [
            ("download host of 30", host_of_length(30), "service.example.com", None),
            ("download host of 31", host_of_length(31), "service.example.com", "CLOUD_DOWNLOAD_HOST is too long"),
            ("service host of 34", "downloads.example.com", host_of_length(34), None),
            ("service host of 35", "downloads.example.com", host_of_length(35), "CLOUD_SERVICE_HOST is too long"),
        ]
        for number, (what, download, service, refusal) in enumerate(cases):
            with self.subTest(what):
                # A folder for each: the compile of one object does not see a changed header.
                self.build = self.scratch / f"firmware-{number}"
                result = self.release(key, download, service)
                self.assertEqual(result.returncode, 0, result.stdout)
                compiled = run(["make", "-C", self.build, "app/UefiMain.obj"])
                if refusal is None:
                    self.assertEqual(compiled.returncode, 0, compiled.stdout)
                else:
                    self.assertNotEqual(compiled.returncode, 0, compiled.stdout)
                    self.assertIn(refusal, words(compiled.stdout))


class ConnectionsSettingTest(ScratchBuild):
    def test_connections_are_a_number_from_one_to_eight(self):
        for value, accepted in [("1", True), ("8", True), ("0", False), ("9", False), ("4x", False), ("", False)]:
            with self.subTest(value=value):
                self.build = self.scratch / f"firmware-{value or 'empty'}"
                result = self.configure(CLOUD_DOWNLOAD_CONNECTIONS=value)
                if accepted:
                    self.assertEqual(result.returncode, 0, result.stdout)
                    self.assertIn(f"-- Download connections: {value}\n", result.stdout)
                else:
                    self.assertNotEqual(result.returncode, 0, result.stdout)
                    self.assertIn(f"CLOUD_DOWNLOAD_CONNECTIONS: '{value}' is not a number from 1 to 8",
                                  words(result.stdout))


if __name__ == "__main__":
    unittest.main()
