"""The run's EFI programs under --secure-boot: signed with the test key of the firmware
generation by tools/secure-boot-signing, the one signing routine of the repository's scripts
(tools/make-recovery-iso uses it too), which says on standard error why it failed."""

import shutil
import subprocess

from .settings import TOOLS
from .stop import die, fail

LIBRARY = TOOLS / "secure-boot-signing"


def run_library(script, *args):
    """script with tools/secure-boot-signing sourced; its messages name run-qemu."""
    return subprocess.run(["bash", "-c", f'. "$1" && shift && {script}', "run-qemu", LIBRARY, *args],
                          stdout=subprocess.PIPE, text=True)


def check_signing(generation):
    """Ends the run (status 2) when the test key of generation or sbsign is missing."""
    found = run_library('secure_boot_key_of "$1" || exit 3; ! secure_boot_signing_missing', generation)
    if found.returncode == 3:
        fail(2)  # the library has said why
    if found.returncode != 0:
        die(found.stdout.rstrip("\n"))


class Installer:
    """Writes the run's EFI programs where QEMU and the server find them: copies, or under
    --secure-boot copies signed with the generation's test key. work is the run's folder,
    which keeps the key without its pass phrase (made on first use) and sbsign's messages."""

    def __init__(self, secure_boot, generation, work):
        self.secure_boot, self.generation, self.work = secure_boot, generation, work

    def install(self, source, target):
        """True once source is at target."""
        if not self.secure_boot:
            shutil.copy(source, target)
            return True
        signed = run_library('secure_boot_key_of "$1" && secure_boot_sign "$2" "$3" "$4"',
                             self.generation, str(source), str(target), str(self.work))
        return signed.returncode == 0
