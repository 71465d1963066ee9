#!/usr/bin/env python3
"""tools/read-log on a real log of the emulated PC: a stick that saw two boots, a recovery
whose image connection is cut halfway (resumed, verified, booted) and a recovery whose
signature is missing (404, Esc, "Download Failed."). The summary names both runs, their
selections, each download with its size, retries and resumes and final status, the failure
with its code and message, a balanced pool at the end of each run, and the ERROR lines that a
good run has.

    python3 tests/e2e/test_read_log.py [--image PATH] [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import ENTER, ESC, REPO_ROOT, run_tests  # noqa: E402
from recovery_run import PLAIN, WIRED_IMAGE, RecoveryRunTest  # noqa: E402
from served_run import DOWNLOAD_TIMEOUT, SCREEN_TIMEOUT  # noqa: E402

READ_LOG = REPO_ROOT / "tools" / "read-log"
RETRY = "Press [R] to retry, [Esc] to go back menu."


class ReadLogTest(RecoveryRunTest):
    def test_summary_of_two_boots(self):
        self.serve_recovery()
        size = (self.served / WIRED_IMAGE).stat().st_size
        with self.boot(**PLAIN, drop_once=size // 2) as run:
            self.recover(run)
            self.end(run)
        (self.served / (WIRED_IMAGE + ".RSIG")).unlink()
        with self.boot(**PLAIN) as run:
            run.send_keys(ENTER)
            run.wait_for(RETRY, DOWNLOAD_TIMEOUT)
            run.send_keys(ESC)
            self.back_at_menu(run)
            self.end(run)
        log = self.usb / "MorvexLog" / "boot.log"
        kept = os.environ.get("CLOUD_KEEP_LOG")
        if kept:  # for a fresh example log of the documents
            shutil.copy(log, kept)
        result = subprocess.run([READ_LOG, log], capture_output=True, text=True)
        print(result.stdout, flush=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        runs = re.split(r"(?m)^(?=Run \d+ )", result.stdout)[1:]
        self.assertEqual(len(runs), 2, result.stdout)
        recovery, failure = runs
        self.assertRegex(recovery, r"^Run 1 at line 1,")
        self.assertIn("selected option 1 (Cloud Rebuild Recovery, Ethernet only)", recovery)
        self.assertRegex(recovery, r"VKR_WinPE_ARM64\.ISO\.RSIG: 256 bytes in .*, 1 request; completed")
        resumed = re.search(rf"VKR_WinPE_ARM64\.ISO: {size} bytes in \d+ s \([\d.]+ MB/s\), 2 requests: "
                            r"1 retry \(1 automatic\), 1 resume \(from byte (\d+)\); completed", recovery)
        self.assertTrue(resumed, recovery)
        self.assertIn(f"ended after {resumed[1]} bytes: failure 4 \"Network Timeout Error.\"", recovery)
        for step in ("signature verified", "RAM disk created", "loader started", "the loader returned, status 0"):
            self.assertIn(step, recovery)
        self.assertNotIn("Failure:", recovery)
        self.assertIn("End: F6 at line", recovery)
        # The download registry is kept for the whole run; the rest was released.
        self.assertRegex(recovery, r"Pool at the end: .*; 1 left:\n    line \d+: UefiMain\(\) ListheadFileData ")

        self.assertRegex(failure, r"^Run 2 at line \d+,")
        self.assertIn('VKR_WinPE_ARM64.ISO.RSIG: no bytes, 1 request; failed: failure 1 "Download Failed.": '
                      "Response() call failed. Status = 35", failure)
        self.assertIn('Failure: 1 "Download Failed."', failure)
        self.assertNotIn("VKR_WinPE_ARM64.ISO:", failure)
        for summary in runs:
            expected, _, other = summary.split("Expected ERROR lines:\n", 1)[1].partition("  Other ERROR lines:")
            self.assertIn("x the size query of the interface's address: every DHCP success", expected)
            # Without a graphics device every menu pass logs one; with one, none.
            self.assertNotIn("GetGraphicsMode", other)
            self.assertNotIn("EFI_BUFFER_TOO_SMALL", other)

if __name__ == "__main__":
    run_tests()
