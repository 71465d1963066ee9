#!/usr/bin/env python3
"""The boot menu on the emulated PC, as the user sees it at the serial terminal: which
entries a machine is offered, the frame and its texts, the highlight and help row moving
with the keys, the licence pager, the French help text, and F6 ending the run.

    python3 tests/e2e/test_menu.py [--image PATH] [unittest arguments]

The image is the one `make image` builds (default build/firmware/CloudServices.efi, or
$CLOUD_E2E_IMAGE, or --image). The machine maker's firmware part (MakerFirmware.efi, which
the firmware build puts next to the image) supplies the SMBIOS 2.x entry point, the
prior-boot protocol and PlatformLang. A missing image or launcher fails the tests.
"""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_run import (DOWN, ENTER, ESC, F1, F6, UP, QemuRun, RunError, describe_attribute,  # noqa: E402
                      image_under_test, run_tests, terminal_text)

# Seconds: the whole run as the runner's backstop, the wait for the first menu (a boot
# takes about 2 s alone, longer with many side by side), for each later screen, for a
# drawn screen to come out as expected, and for the reset.
RUN_TIMEOUT = 200
FIRST_SCREEN_TIMEOUT = 90
SCREEN_TIMEOUT = 30
SETTLE_TIMEOUT = 15
RESET_TIMEOUT = 30

COLUMNS, LINES = 80, 25
FRAME = 0x71        # blue on light grey: frame, entries, footer
HIGHLIGHT = 0x7F    # white on light grey: title, highlighted entry

TITLE = "Morvex Cloud Services"
FOOTER = ["Version 1.8.004AD", "ENTER to select option. F6 to exit."]
HELP_RECOVERY = "Please have your customer key ready prior to clicking the link."
HELP_VDI = "Open Windows VDI Boot Service menu."
HELP_VDI_FR = "Open Windows VDI Boot Serivre menu."
HELP_SERVICE = "Select for Morvex BIOS Field Service."
HELP_FW = "Update your machine's BIOS over the cloud."
HELP_LICENSE = "Read Software License terms and conditions."

WIFI_RECOVERY = "Morvex Cloud Rebuild Recovery (Ethernet or Wireless)"
RECOVERY = "Morvex Cloud Rebuild Recovery (Ethernet Only)"
VDI = "Windows VDI Boot Service"
SERVICE = "Morvex Service"
FW_UPDATE = "BIOS/Firmware Update Service"
LICENSE = "License Agreement"
NOTICES = "Other Software Licenses"

# Every entry in menu order with its help text and the machine property it needs.
ENTRIES = [
    (WIFI_RECOVERY, HELP_RECOVERY, "wifi"),
    (RECOVERY, HELP_RECOVERY, None),
    (VDI, HELP_VDI, "vdi"),
    (SERVICE, HELP_SERVICE, "prior-boot"),
    (FW_UPDATE, HELP_FW, "fw-update"),
    (LICENSE, HELP_LICENSE, None),
    (NOTICES, HELP_LICENSE, None),
]
FIXED_ENTRIES = [(RECOVERY, HELP_RECOVERY), (LICENSE, HELP_LICENSE), (NOTICES, HELP_LICENSE)]
FAMILY_PROPERTIES = {"000": {"vdi", "fw-update", "wifi"}, "R7K": {"fw-update", "wifi"}}
TERMINATED = "Application terminated [0]"


def offered(bios_version, prior_boot_detected):
    """The (label, help) of the entries that a machine with that BIOS version (as its 2.x
    SMBIOS entry point shows it) is offered."""
    properties = set(FAMILY_PROPERTIES.get(bios_version[:3].upper(), ()))
    if prior_boot_detected:
        properties.add("prior-boot")
    return [(label, help_text) for label, help_text, needs in ENTRIES if needs is None or needs in properties]


class Menu:
    """The menu screen expected for a list of (label, help) entries: its rows as the
    terminal shows them, and the attribute of every cell inside the frame."""

    def __init__(self, entries):
        self.entries = entries
        widest = max(len(text) for text in [TITLE, *FOOTER, HELP_RECOVERY]
                     + [t for entry in entries for t in entry])
        self.width = widest + (7 if widest % 2 else 8)
        self.height = len(entries) + 18
        self.column = (COLUMNS - self.width) // 2
        self.row = (LINES - self.height) // 2

    def entry_row(self, index):
        return self.row + 3 + index

    @property
    def help_row(self):
        return self.row + len(self.entries) + 16

    def inside(self, shot, y):
        """The text of row y between the frame's sides, without the blanks around it."""
        return shot.row(y)[self.column + 1:self.column + self.width - 1].strip()

    def rows(self, selected=0):
        w = self.width
        inner = [" " * (w - 2)] * (self.height - 2)

        def centred(text):
            left = (w - len(text)) // 2 - 1
            return (" " * left + text).ljust(w - 2)

        n = len(self.entries)
        inner[0] = centred(TITLE)
        inner[1] = "\u2500" * (w - 2)
        for i, (label, _) in enumerate(self.entries):
            inner[2 + i] = label.ljust(w - 2)
        inner[n + 12] = "\u2500" * (w - 2)
        inner[n + 13] = centred(FOOTER[0])
        inner[n + 14] = centred(FOOTER[1])
        inner[n + 15] = centred(self.entries[selected][1])
        frame = ["\u250c" + "\u2500" * (w - 2) + "\u2510"]
        for i, text in enumerate(inner):
            ends = "\u251c\u2524" if i in (1, n + 12) else "\u2502\u2502"
            frame.append(ends[0] + text + ends[1])
        frame.append("\u2514" + "\u2500" * (w - 2) + "\u2518")
        screen = [" " * COLUMNS] * LINES
        for i, text in enumerate(frame):
            y = self.row + i
            screen[y] = " " * self.column + terminal_text(text) + " " * (COLUMNS - self.column - w)
        return screen

    def attribute(self, x, y, selected=0):
        """The attribute expected at a cell inside the frame."""
        dx = x - self.column
        if y == self.row + 1:
            start = (self.width - len(TITLE)) // 2
            return HIGHLIGHT if start <= dx < start + len(TITLE) else FRAME
        if y == self.entry_row(selected) and 1 <= dx <= len(self.entries[selected][0]):
            return HIGHLIGHT
        return FRAME

    def differences(self, shot, selected=0):
        """What differs between the screen shot and this menu with entry selected
        highlighted: a list of lines, empty when the shot shows the menu."""
        expected = self.rows(selected)
        problems = [f"row {y}: {shot.row(y)!r}, expected {expected[y]!r}"
                    for y in range(LINES) if shot.row(y) != expected[y]]
        if problems:
            return problems
        for y in range(self.row, self.row + self.height):
            for x in range(self.column, self.column + self.width):
                want = self.attribute(x, y, selected)
                if shot.attribute(x, y) != want:
                    problems.append(f"cell ({x}, {y}) {shot.row(y)[x]!r} is {describe_attribute(shot.attribute(x, y))}, "
                                    f"expected {describe_attribute(want)}")
                    if len(problems) > 8:
                        return problems
        return problems

    def wait_shown(self, run, selected=0, timeout=SCREEN_TIMEOUT):
        """Waits until the terminal shows this menu with entry selected highlighted: up to
        timeout for a menu with its footer, then a little while for it to be this one."""
        def drawn(shot):
            return TITLE in shot and FOOTER[1] in shot

        def this_menu(shot):
            return not self.differences(shot, selected)
        drawn.__doc__ = f"a menu: {TITLE!r} and {FOOTER[1]!r}"
        this_menu.__doc__ = f"the menu with entry {selected} highlighted"
        try:
            run.wait_for_screen(drawn, timeout)
            return run.wait_for_screen(this_menu, SETTLE_TIMEOUT)
        except RunError as error:
            shot = run.screen
            expected = "\n".join(f"{y:2d} |{row}|" for y, row in enumerate(self.rows(selected)))
            raise RunError(f"the menu with {self.entries[selected][0]!r} highlighted did not show:\n"
                           + "\n".join(self.differences(shot, selected))
                           + f"\n--- expected ---\n{expected}\n{error}") from None


def page_prompt(page, pages):
    """The two prompt rows at the foot of a page of the pager."""
    if page < pages:
        return [f"Displaying Page {page} of {pages} pages. Do you want to continue?",
                "Press [Y] to continue. Press any other key to go back to Morvex Cloud Menu."]
    return [f"Displaying Page {page} of {pages} pages.", "Press any key to go back to Morvex Cloud Menu."]


def showing_page(page, pages):
    prompt = page_prompt(page, pages)

    def test(shot):
        return [shot.row(LINES - 2).rstrip(), shot.row(LINES - 1).rstrip()] == prompt
    test.__doc__ = f"page {page} of {pages}: {prompt[0]!r} on row {LINES - 2}, {prompt[1]!r} on row {LINES - 1}"
    return test


class MenuTest(unittest.TestCase):
    def setUp(self):
        if not image_under_test().is_file():
            self.fail(f"no firmware image at {image_under_test()}: build it with 'make image'")
        self.launcher = image_under_test().parent / "MakerFirmware.efi"
        self.started = time.monotonic()

    def tearDown(self):
        print(f"--- {self.id()}: {time.monotonic() - self.started:.1f} s ---", flush=True)

    def boot(self, bios_version="000KT1", prior_boot=None, language=None, maker_firmware=True):
        """A run of the image on a machine with that BIOS version, behind the maker's
        firmware part with those settings (or on the bare firmware); stopped at the end of
        the test."""
        if maker_firmware and not self.launcher.is_file():
            self.fail(f"no launcher at {self.launcher}: the firmware build makes it (tests/e2e/maker-firmware)")
        run = QemuRun(image_under_test(), bios_version=bios_version, maker_firmware=maker_firmware,
                      prior_boot=prior_boot, language=language, timeout=RUN_TIMEOUT)
        self.addCleanup(run.stop)
        return run

    def test_entries_offered(self):
        """The entries follow the BIOS family of the 2.x SMBIOS entry point and the
        prior-boot protocol; the frame is centred, its height follows the entry count, and
        the first entry is highlighted with the recovery help."""
        cases = [
            # BIOS version, prior-boot bytes, behind the maker's firmware part, entries
            ("000KT1", "1,1", True, offered("000KT1", True)),
            ("ABCET1", None, True, FIXED_ENTRIES),
            # The family is compared upper-cased; a prior boot needs both bytes.
            ("r7ket26w", "0,1", True, offered("R7K", False)),
            ("R7KET26W", "error", True, offered("R7K", False)),
            # AAVMF alone: no 2.x entry point, so no family at all, and no prior-boot protocol.
            ("000KT1", None, False, FIXED_ENTRIES),
        ]
        for bios_version, prior_boot, maker_firmware, entries in cases:
            with self.subTest(bios_version=bios_version, prior_boot=prior_boot, maker_firmware=maker_firmware):
                menu = Menu(entries)
                with self.boot(bios_version, prior_boot, maker_firmware=maker_firmware) as run:
                    menu.wait_shown(run, 0, FIRST_SCREEN_TIMEOUT)
        # The layout expected: seven entries fill the 25 rows, three leave two above and below.
        self.assertEqual([(m.row, m.height, m.column, m.width) for m in (Menu(cases[0][3]), Menu(FIXED_ENTRIES))],
                         [(0, 25, 5, 70), (2, 21, 5, 70)])

    def test_highlight_and_help_follow_keys(self):
        """Down walks the highlight through all seven entries and back to the first, Up
        from the first goes to the last; the help row follows. F1, a letter and Esc change
        nothing."""
        menu = Menu(offered("000KT1", True))
        with self.boot("000KT1", "1,1") as run:
            menu.wait_shown(run, 0, FIRST_SCREEN_TIMEOUT)
            for selected in [1, 2, 3, 4, 5, 6, 0]:
                run.send_keys(DOWN)
                shot = menu.wait_shown(run, selected)
            self.assertEqual(menu.inside(shot, menu.help_row), HELP_RECOVERY)
            run.send_keys(UP)
            shot = menu.wait_shown(run, 6)
            self.assertEqual(menu.inside(shot, menu.help_row), HELP_LICENSE)
            # Ignored keys: were any of them taken, Down would not land on the first entry.
            run.send_keys(F1, "x", "Y", ESC, DOWN)
            menu.wait_shown(run, 0)

    def test_license_agreement_pages(self):
        """Enter on the licence agreement shows its ten pages one by one with Y (or y); the
        key after the last page brings back a fresh menu. Choosing it again starts on page
        1, and a key other than Y leaves it; the notices have thirteen pages, and Esc
        leaves them."""
        menu = Menu(offered("ABCET1", False))
        license_index = [label for label, _ in menu.entries].index(LICENSE)
        with self.boot("ABCET1") as run:
            menu.wait_shown(run, 0, FIRST_SCREEN_TIMEOUT)
            run.send_keys(DOWN)
            menu.wait_shown(run, license_index)
            run.send_keys(ENTER)
            for page in range(1, 11):
                run.wait_for_screen(showing_page(page, 10))
                run.send_keys("Y" if page % 2 else "y")
            menu.wait_shown(run, 0)

            run.send_keys(DOWN, ENTER)
            run.wait_for_screen(showing_page(1, 10))
            run.send_keys("y")
            run.wait_for_screen(showing_page(2, 10))
            mark = len(run.text)
            run.send_keys("n")
            menu.wait_shown(run, 0)
            self.assertNotIn("Displaying Page 3 of 10", run.text[mark:], "a page after the one left")

            run.send_keys(UP, ENTER)
            run.wait_for_screen(showing_page(1, 13))
            run.send_keys(ESC)
            menu.wait_shown(run, 0)

    def test_help_language(self):
        """PlatformLang fr-FR gives the French package, whose VDI help differs; no
        PlatformLang, or one that neither package has, gives the English texts."""
        english = offered("000KT1", False)
        french = [(label, HELP_VDI_FR if label == VDI else help_text) for label, help_text in english]
        vdi_index = [label for label, _ in english].index(VDI)
        for language, entries in [("fr-FR", french), (None, english), ("de-DE", english)]:
            with self.subTest(language=language):
                menu = Menu(entries)
                with self.boot("000KT1", language=language) as run:
                    menu.wait_shown(run, 0, FIRST_SCREEN_TIMEOUT)
                    for selected in range(1, vdi_index + 1):
                        run.send_keys(DOWN)
                        shot = menu.wait_shown(run, selected)
                self.assertEqual(menu.inside(shot, menu.help_row), entries[vdi_index][1])

    def test_f6_ends_the_run(self):
        """F6 in the menu clears the screen, writes the termination line and resets the
        machine, which ends QEMU."""
        menu = Menu(offered("000KT1", True))
        with self.boot("000KT1", "1,1") as run:
            menu.wait_shown(run, 0, FIRST_SCREEN_TIMEOUT)
            mark = len(run.raw)
            run.send_keys(F6)
            run.wait_for(TERMINATED, SCREEN_TIMEOUT)
            self.assertEqual(run.wait_exit(RESET_TIMEOUT), 0, f"runner status{run.context()}")
        after = run.raw[mark:]
        cleared = after.find(b"\x1b[2J")
        self.assertGreaterEqual(cleared, 0, f"the screen was not cleared after F6: {after!r}")
        self.assertGreater(after.find(TERMINATED.encode()), cleared, f"termination line before the clearing: {after!r}")
        self.assertNotIn(TITLE, run.text[run.text.rfind(TERMINATED):], "the menu drawn again after the termination line")




if __name__ == "__main__":
    run_tests()
