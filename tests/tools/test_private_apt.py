#!/usr/bin/env python3
"""The apt sources that tools/private-apt makes from a machine's own: the type replaced, each
suite moved to another release with its suffix kept, one-line files with their options, and
lines of other types left out. Runs on fixture folders in place of /etc/apt (PRIVATE_APT_ETC)
and never calls apt."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

PRIVATE_APT = Path(__file__).resolve().parents[2] / "tools" / "private-apt"

DEB822 = """Types: deb deb-src
# a comment that names bookworm
URIs: http://mirror.invalid/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.invalid/debian-security
Suites: bookworm-security
Components: main contrib
"""

ONE_LINE = """# deb http://mirror.invalid/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://mirror.invalid/debian bookworm-backports main
deb-src http://mirror.invalid/debian bookworm main
deb [ trusted=yes ] http://mirror.invalid/local stable main
deb http://mirror.invalid/debian-security bookworm-security main
"""


def make_sources(etc, kind, release):
    out = Path(tempfile.mkdtemp(prefix="private-apt-out-"))
    command = f'. "{PRIVATE_APT}" && private_apt_sources "$0" {kind} {release}'
    subprocess.run(["bash", "-c", command, str(out)], check=True, env=dict(os.environ, PRIVATE_APT_ETC=str(etc)))
    return {path.name: path.read_text() for path in (out / "sources").iterdir()}


class PrivateAptSourcesTest(unittest.TestCase):
    def setUp(self):
        self.etc = Path(tempfile.mkdtemp(prefix="private-apt-etc-"))
        (self.etc / "sources.list.d").mkdir()
        (self.etc / "sources.list.d" / "debian.sources").write_text(DEB822)
        (self.etc / "sources.list").write_text(ONE_LINE)

    def test_another_release_keeps_each_suites_suffix(self):
        made = make_sources(self.etc, "deb", "trixie")
        self.assertEqual(made["debian.sources"], DEB822.replace("Types: deb deb-src", "Types: deb")
                         .replace("Suites: bookworm bookworm-updates", "Suites: trixie trixie-updates")
                         .replace("Suites: bookworm-security", "Suites: trixie-security"))
        self.assertEqual(made["sources.list"].splitlines(), [
            "deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://mirror.invalid/debian trixie-backports main",
            "deb [ trusted=yes ] http://mirror.invalid/local trixie main",
            "deb http://mirror.invalid/debian-security trixie-security main",
        ])

    def test_sources_of_the_same_release(self):
        made = make_sources(self.etc, "deb-src", "")
        self.assertEqual(made["debian.sources"], DEB822.replace("Types: deb deb-src", "Types: deb-src")
                         .replace("Types: deb\n", "Types: deb-src\n"))
        self.assertEqual(made["sources.list"].splitlines()[0],
                         "deb-src [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://mirror.invalid/debian "
                         "bookworm-backports main")
        self.assertEqual(len(made["sources.list"].splitlines()), 3, "the deb-src and comment lines left out")


if __name__ == "__main__":
    unittest.main()
