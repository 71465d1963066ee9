"""What a run takes from around it: the repository's tools and the values that it shares with
the shell scripts there (tools/secure-boot-signing, tools/guest-addresses), read as those
scripts read them."""

import subprocess
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
TOOLS = ROOT / "tools"
DEFAULT_IMAGE = ROOT / "build" / "firmware" / "CloudServices.efi"
# A CPU model like today's Arm PCs: the Arm random-number instructions among its features,
# which the 2025.02 firmware's network stack needs (pauth-impdef: the pointer
# authentication that QEMU computes fast).
DEFAULT_CPU = "max,pauth-impdef=on"


@dataclass(frozen=True)
class Shared:
    firmware_generations: tuple
    default_firmware: str
    guest_download_address: str
    guest_service_address: str


def shared_values():
    """The firmware generations and the default one (tools/secure-boot-signing) and the
    addresses under which the guest reaches the web server (tools/guest-addresses)."""
    script = '. "$1" && . "$2" && printf "%s\\n" "$FIRMWARE_GENERATIONS" "$DEFAULT_FIRMWARE" ' \
             '"$GUEST_DOWNLOAD_ADDRESS" "$GUEST_SERVICE_ADDRESS"'
    lines = subprocess.run(["bash", "-c", script, "run-qemu", TOOLS / "secure-boot-signing",
                            TOOLS / "guest-addresses"], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    generations, default, download, service = lines
    return Shared(tuple(generations.split()), default, download, service)
