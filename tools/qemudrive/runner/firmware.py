"""The firmware generation's files: the code and the variable store template, with and
without Secure Boot. AAVMF_CODE, AAVMF_VARS, AAVMF_SECURE_CODE and AAVMF_SECURE_VARS in the
environment take others."""

import os
import subprocess
from dataclasses import dataclass

from .settings import TOOLS
from .stop import die

# Each generation's files in its folder. 2025.02's AAVMF_CODE.fd is the one without Secure
# Boot; 2022.11's code file enforces Secure Boot once the snakeoil store's keys are enrolled.
CODE_FILES = {
    "2022.11": ("AAVMF/AAVMF_CODE.fd", "AAVMF/AAVMF_CODE.fd"),
    "2025.02": ("AAVMF/AAVMF_CODE.no-secboot.fd", "AAVMF/AAVMF_CODE.secboot.fd"),
}
VARS_FILE = "AAVMF/AAVMF_VARS.fd"
SECURE_VARS_FILE = "AAVMF/AAVMF_VARS.snakeoil.fd"


@dataclass(frozen=True)
class FirmwareFiles:
    code: str
    vars: str
    secure_code: str
    secure_vars: str

    def for_run(self, secure_boot):
        """(code file, variable store template) of a run with or without Secure Boot."""
        return (self.secure_code, self.secure_vars) if secure_boot else (self.code, self.vars)


def cached_folder(generation):
    """The folder of generation's package (tools/fetch-firmware --cached)."""
    found = subprocess.run([str(TOOLS / "fetch-firmware"), "--cached", generation],
                           stdout=subprocess.PIPE, text=True)
    if found.returncode != 0:
        die(f"no {generation} firmware (tools/install-deps fetches it)")
    return found.stdout.rstrip("\n")


def firmware_files(generation):
    """The files of generation that the environment did not name."""
    folder = cached_folder(generation)
    code, secure_code = CODE_FILES[generation]

    def chosen(variable, name):
        return os.environ.get(variable) or f"{folder}/{name}"
    return FirmwareFiles(chosen("AAVMF_CODE", code), chosen("AAVMF_VARS", VARS_FILE),
                         chosen("AAVMF_SECURE_CODE", secure_code),
                         chosen("AAVMF_SECURE_VARS", SECURE_VARS_FILE))
