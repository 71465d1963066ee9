#!/usr/bin/env python3
"""The application on the machine's graphical console, as the PCs show it: with a graphics
device (ramfb or virtio-gpu) the firmware draws its console on the screen as well as on the
serial line. The screen's picture (QEMU's screendump) holds the 80x25 text screen in its
middle, the rest black, and every cell of it shows what the serial console shows there: the
menu's frame lines and corners in their cells, text where there is text, nothing where there
is none, in one colour for each of the console's colours.

    python3 tests/e2e/test_graphics.py [--image PATH] [unittest arguments]
"""

import shutil
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from graphics_screen import COLUMNS, ROWS, Picture  # noqa: E402
from qemu_run import F6, QemuRun, image_under_test, run_tests  # noqa: E402
from served_run import BIOS_VERSION, FIRST_SCREEN_TIMEOUT, MENU_KEYS, PRIOR_BOOT, RESET_TIMEOUT  # noqa: E402

LAST_ENTRY = "Other Software Licenses"
LAST_ROW = "Please have your customer key ready prior to clicking the link."
FRAME = "-|/\\"
# The corner characters of the serial console's frame and the edges of its cell that the
# corner's two lines reach on the graphical console: / is the top left or the bottom right
# corner, \ the top right or the bottom left.
CORNER_EDGES = {"/": [{"right", "bottom"}, {"left", "top"}], "\\": [{"left", "bottom"}, {"right", "top"}]}
BLACK = (0, 0, 0)


def menu_shown(shot):
    """the menu with every entry, its last row and the first entry highlighted"""
    if LAST_ENTRY not in shot or LAST_ROW not in shot:
        return False
    x, y = shot.find(LAST_ENTRY)
    # The first of the seven entries is six rows above the last.
    return shot.attribute(x, y - 6) != shot.attribute(x, y)


def frame_cell(shot, x, y):
    """Whether the serial console's character at (x, y) is a line of a frame: a box drawing
    stand-in next to another (a / inside a word is text)."""
    if shot.row(y)[x] not in FRAME:
        return False
    neighbours = [(x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)]
    return any(0 <= nx < COLUMNS and 0 <= ny < ROWS and shot.row(ny)[nx] in FRAME for nx, ny in neighbours)


def mismatch(shot, picture, x, y):
    """What is wrong with the picture's cell (x, y) for the serial console's character there,
    or None."""
    ch, cell = shot.row(y)[x], picture.cell(x, y)
    if ch == " ":
        return None if cell.blank else "ink in a blank cell"
    if not frame_cell(shot, x, y):
        return "no ink for a character" if cell.blank else None
    lines = cell.lines()
    if ch == "-":
        return None if lines == {"horizontal"} else f"a horizontal line expected, found {lines or 'none'}"
    if ch == "|":
        return None if lines == {"vertical"} else f"a vertical line expected, found {lines or 'none'}"
    if lines or cell.edges() not in CORNER_EDGES[ch]:
        return f"a corner expected, found lines {lines or 'none'} reaching {cell.edges() or 'no edge'}"
    return None


def drawn_unlike_serial(shot, picture):
    """What in the picture differs from the serial console's screen shot, as texts: none when
    the picture shows the same screen."""
    wrong = []
    outside = picture.outside_colours()
    if outside != {BLACK}:
        wrong.append(f"colours around the 80x25 text screen: {outside}")
    cells = [f"({x}, {y}) {shot.row(y)[x]!r}: {what}" for y in range(ROWS) for x in range(COLUMNS)
             if (what := mismatch(shot, picture, x, y))]
    if cells:
        wrong.append(f"{len(cells)} cells drawn wrong, such as " + "; ".join(cells[:10]))
    # One colour on the screen for each of the console's colours, and the other way round.
    for name, colour_of in [("background", lambda cell: {cell.background}),
                            ("foreground", lambda cell: cell.ink_colours)]:
        cells = {}  # console colour -> picture colour -> cells
        for y in range(ROWS):
            for x in range(COLUMNS):
                console = shot.background(x, y) if name == "background" else shot.foreground(x, y)
                for colour in colour_of(picture.cell(x, y)):
                    cells.setdefault(console, {}).setdefault(colour, []).append((x, y))
        pictured = [colour for colours in cells.values() for colour in colours]
        if any(len(colours) > 1 for colours in cells.values()) or len(set(pictured)) != len(pictured):
            shown = {console: {colour: places[:5] for colour, places in colours.items()}
                     for console, colours in cells.items()}
            wrong.append(f"not one colour for each of the console's {name} colours (console colour: "
                         f"picture colour: first cells): {shown}")
    return wrong


class GraphicsTest(unittest.TestCase):
    def setUp(self):
        if not image_under_test().is_file():
            self.fail(f"no firmware image at {image_under_test()}: build it with 'make image'")
        self.work = Path(tempfile.mkdtemp(prefix="e2e-graphics-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def menu_on(self, graphics, settle=10):
        """Boots the machine with every menu entry and that graphics device; the serial
        console's screen of the whole menu with its first entry highlighted, the picture of
        the screen and what is wrong with it. The one console may show the last of the menu a
        moment before the other: both are taken again until they agree or settle seconds
        have passed."""
        with QemuRun(image_under_test(), bios_version=BIOS_VERSION, prior_boot=PRIOR_BOOT, graphics=graphics,
                     monitor=True, timeout=150) as run:
            run.wait_for(MENU_KEYS, FIRST_SCREEN_TIMEOUT)
            run.wait_for_screen(menu_shown)
            deadline = time.monotonic() + settle
            while True:
                shot = run.screen
                picture = Picture.read(run.screendump(self.work / "menu.ppm"))
                wrong = drawn_unlike_serial(shot, picture)
                if not wrong or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            run.send_keys(F6)
            self.assertEqual(run.wait_exit(RESET_TIMEOUT), 0, run.context())
        return shot, picture, wrong

    def check_menu_on(self, graphics, size, text_screen_at):
        shot, picture, wrong = self.menu_on(graphics)
        self.assertEqual(((picture.width, picture.height), (picture.left, picture.top)), (size, text_screen_at))
        self.assertEqual(wrong, [], f"the picture differs from the serial screen\n{shot}")
        # The menu's frame has its corners in the text screen's columns 5 and 74, rows 0 and 24.
        self.assertEqual([shot.row(y)[x] for y in (0, ROWS - 1) for x in (5, 74)], ["/", "\\", "\\", "/"], shot)

    def test_menu_on_ramfb(self):
        """ramfb, 800x600: the text screen at (80, 62), the menu drawn as on the serial line."""
        self.check_menu_on("ramfb", (800, 600), (80, 62))

    def test_menu_on_virtio_gpu(self):
        """virtio-gpu-pci, 1280x800: the same in the middle of the larger screen."""
        self.check_menu_on("virtio-gpu", (1280, 800), (320, 162))

if __name__ == "__main__":
    run_tests()
