#!/usr/bin/env python3
"""check-layers on small trees: an include down the order or within a folder passes, one up
the order fails and is named, with the path written from the root or relative to the file."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parent / "check-layers"
FOLDERS = ["platform", "base", "ui", "net", "download", "boot", "app"]


def check(files):
    """Runs check-layers on a tree of the product folders holding files ({path: text})."""
    with tempfile.TemporaryDirectory() as root:
        for folder in FOLDERS:
            (Path(root) / folder).mkdir()
        for name, text in files.items():
            (Path(root) / name).parent.mkdir(parents=True, exist_ok=True)
            (Path(root) / name).write_text(text)
        return subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_includes_down_the_order_pass(self):
        result = check({
            "app/Main.cpp": '#include "boot/Boot.h"\n#include "platform/Uefi.h"\n#include <stdint.h>\n',
            "net/Net.cpp": '#include "net/Net.h"\n#include "ui/Menu.h"\n#include "base/Log.h"\n',
            "platform/kit/A.cpp": '#include "platform/Uefi.h"\n#include "BuildSettings.h"\n',
            "sim/Machine.cpp": '#include "app/Main.h"\n',
        })
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_includes_up_the_order_fail(self):
        cases = [
            ("download/Interface.cpp", '#include "ui/Menu.h"\n  #  include "app/Main.h"\n',
             ["download/Interface.cpp:2: includes app/Main.h"]),
            ("platform/kit/Print.cpp", '#include "base/Fprint.h"\n', ["platform/kit/Print.cpp:1: includes base/Fprint.h"]),
            ("base/Log.h", '#include "../ui/Dialog.h"\n', ["base/Log.h:1: includes ../ui/Dialog.h"]),
            ("ui/Menu.cpp", '#include <net/Net.h>\n', ["ui/Menu.cpp:1: includes net/Net.h"]),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                result = check({name: text})
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual([line.split(", a layer")[0] for line in result.stdout.splitlines()], expected)


if __name__ == "__main__":
    unittest.main()
