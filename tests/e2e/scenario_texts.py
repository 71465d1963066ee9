"""The texts, screens and menu entries that more than one scenario (tests/e2e, bench/e2e,
tools/render-screenshot) looks for, each written once here."""

from qemu_run import terminal_text

# --- the menu ------------------------------------------------------------------------------

MENU_KEYS = "ENTER to select option. F6 to exit."
# A machine of the 000 family with a prior boot: the menu offers all seven entries.
BIOS_VERSION, PRIOR_BOOT = "000KT1", "1,1"
USER_AGENT = "UefiHttpBoot/1.0"

# The download-and-run entries: each one's row in the seven-entry menu, the path it
# fetches, the host the path lies on, and the load options the application gets as the test
# application shows them.
VDI, SERVICE, FW_UPDATE = "vdi", "service", "fw-update"
ENTRIES = {
    VDI: (2, "pcfiles/crebuild/vdiboot/efi_staging/arm/vdi.efi", "download", "[-m]"),
    SERVICE: (3, "static_file/download2/cloud/production/arm/RbService.efi", "service", "[--production]"),
    FW_UPDATE: (4, "pcfiles/crebuild/fwupdate/efi_staging/arm/FwUpdateA.efi", "download", "none"),
}


def app_line(name, entry):
    """What the test application writes; the one that succeeds also checks that its
    megabytes of ballast (several pieces of the download) arrived intact."""
    ballast = " ballast: intact" if name == "success" else ""
    return f"TEST-APP {name} options: {ENTRIES[entry][3]}{ballast}"


DOWNLOAD_FAILED = "Download canceled or failed, please check your network"
RETRY = "Press [R] to retry, [Esc] to go back menu."
RESTART = "Press any key to restart."

# --- the network status dialog -------------------------------------------------------------

COLUMNS, LINES = 80, 25
DIALOG_WIDTH, DIALOG_HEIGHT = 66, 5
DIALOG_COLUMN = (COLUMNS - DIALOG_WIDTH) // 2
DIALOG_ROW = (LINES - DIALOG_HEIGHT) // 2
DIALOG_ATTRIBUTE = 0x17  # light grey on blue

INITIALIZING = "Initializing Network..."
NOT_FOUND_NO_RETRY = "Network device not found. Please check your PC setting"
CHECK_CONNECTION = "Please check your network connection and setting."
APPLICATION_FAILURE = ["Failed to initialize network device.", CHECK_CONNECTION]
RECOVERY_WIRED_FAILURE = ["Morvex Cloud Rebuild Recovery will use a wired network.", CHECK_CONNECTION + "\n"]

# EFI_NOT_FOUND, EFI_NO_MEDIA and EFI_TIMEOUT as the texts print them (the low 32 bits).
NOT_FOUND, NO_MEDIA, TIMEOUT = 14, 12, 18


def countdown(name, seconds):
    return f"Ethernet [{name}]: Obtaining IP address. Waiting for {seconds} sec."


def success(name):
    return f"Ethernet [{name}] connection success\n"


def no_connection(name):
    return f"Ethernet [{name}]: No network connection [{NO_MEDIA}]"


def timed_out(name):
    return f"Ethernet [{name}]: Getting IP address from DHCP timedout [{TIMEOUT}]"


def dialog_rows(*texts):
    """The dialog's five rows as the terminal shows them, with the status rows texts (one
    to three, the rest blank). A text is centred by its length as the application counts it,
    a final line end included, which the terminal does not show."""
    inner = DIALOG_WIDTH - 2
    rows = ["\u2554" + "\u2550" * inner + "\u2557"]
    for text in list(texts) + [""] * (3 - len(texts)):
        start = (DIALOG_WIDTH - len(text)) // 2 if text else 1
        shown = " " * (start - 1) + text.rstrip("\n")
        rows.append("\u2551" + shown.ljust(inner) + "\u2551")
    rows.append("\u255a" + "\u2550" * inner + "\u255d")
    return [terminal_text(row) for row in rows]


def showing_dialog(*texts):
    """A screen test: the dialog shows these status rows (and its frame, in its colours)."""
    expected = dialog_rows(*texts)

    def test(shot):
        if [shot.row(DIALOG_ROW + i)[DIALOG_COLUMN:DIALOG_COLUMN + DIALOG_WIDTH]
                for i in range(DIALOG_HEIGHT)] != expected:
            return False
        return all(shot.attribute(x, y) == DIALOG_ATTRIBUTE
                   for y in range(DIALOG_ROW, DIALOG_ROW + DIALOG_HEIGHT)
                   for x in range(DIALOG_COLUMN, DIALOG_COLUMN + DIALOG_WIDTH))
    test.__doc__ = "the dialog with " + " / ".join(repr(text) for text in texts or ("no text",))
    return test
