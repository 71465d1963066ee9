"""The serial console as the firmware's terminal shows it: the text without escape sequences
(strip_escapes), what a text looks like there (terminal_text), and the screen of a terminal
emulator at one moment, rows of text and the EFI text attribute of every cell (ScreenShot).

What the firmware's serial terminal does (AAVMF, measured on the emulated PC):
- It speaks VT100: cursor positioning as ESC [ row ; col H (1-based, two digits), the
  screen cleared with ESC [ 2 J, text attributes as ESC [ 0 m (or 1 m for a bright
  foreground), ESC [ 3x m, ESC [ 4x m. The foreground's low three bits and the background
  are the ANSI colours in another order (see EFI_TO_ANSI); bit 3 of the foreground is bold.
  ClearScreen and SetMode also send ESC [ = 3 h, which the emulator ignores.
- It sends ASCII only, one byte per character. Box drawing characters become ASCII
  (BOX_ASCII); the rest of U+2500..U+257F and other characters come out as stray bytes or
  "?". terminal_text() turns a text into what the terminal shows.
- It sends nothing at a line's end: a line of exactly 80 characters leaves the terminal's
  cursor on the last column (a terminal wraps only when the next character comes), where
  the firmware's own cursor has gone to the next row, so a line break after it lands one
  row higher on the terminal than on the firmware's screen.
"""

import re


# What the firmware's terminal sends for the box drawing characters it knows: one ASCII
# character each. Corners turn into slashes, so a frame looks like
#   /-----\
#   |     |
#   \-----/
BOX_ASCII = {}
for _chars, _ascii in [
    ("\u2500\u2550", "-"),
    ("\u2502\u2551\u251c\u2524\u255e\u255f\u2560\u2561\u2562\u2563", "|"),
    ("\u250c\u2552\u2553\u2554\u2518\u255b\u255c\u255d", "/"),
    ("\u2510\u2555\u2556\u2557\u2514\u2558\u2559\u255a", "\\"),
    ("\u252c\u2534\u253c\u2564\u2565\u2566\u2567\u2568\u2569\u256a\u256b\u256c", "+"),
]:
    BOX_ASCII.update(dict.fromkeys(_chars, _ascii))
# A few more that the firmware has a stand-in for.
OTHER_ASCII = {"\u2191": "^", "\u25b2": "^", "\u2588": "*"}


def terminal_text(text):
    """text as the firmware's terminal shows it: ASCII as it is, the box drawing characters
    as BOX_ASCII. Raises ValueError for a character whose rendering is not known here."""
    shown = []
    for ch in text:
        if " " <= ch <= "~":
            shown.append(ch)
        elif ch in BOX_ASCII:
            shown.append(BOX_ASCII[ch])
        elif ch in OTHER_ASCII:
            shown.append(OTHER_ASCII[ch])
        else:
            raise ValueError(f"how the firmware's terminal shows U+{ord(ch):04X} is not known")
    return "".join(shown)


# EFI colour numbers (EFI_BLACK 0 ... EFI_LIGHTGRAY 7) of the terminal's ANSI colours, by
# the names the emulator gives them; "default" is the terminal's own light grey on black.
_FOREGROUND = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5, "brown": 6,
               "white": 7, "default": 7}
_BACKGROUND = dict(_FOREGROUND, default=0)
EFI_TO_ANSI = {efi: 30 + ansi for ansi, efi in enumerate([0, 4, 2, 6, 1, 5, 3, 7])}
EFI_COLOUR_NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "lightgray",
                    "darkgray", "lightblue", "lightgreen", "lightcyan", "lightred", "lightmagenta",
                    "yellow", "white"]


def describe_attribute(attribute):
    """An EFI text attribute as "0x71 (blue on lightgray)"."""
    return (f"{attribute:#04x} ({EFI_COLOUR_NAMES[attribute & 0x0F]} on "
            f"{EFI_COLOUR_NAMES[(attribute >> 4) & 0x07]})")


class ScreenShot:
    """The terminal's screen at one moment: rows of text and the EFI text attribute
    (foreground | background << 4) of every cell. Columns and rows count from 0."""

    def __init__(self, screen):
        self.columns = screen.columns
        self.lines = screen.lines
        # pyte's cells are immutable tuples: the copy of the rows keeps this moment's, and
        # the attributes are worked out from them only when asked (a screen wait takes many
        # shots and mostly reads text).
        self._cells = [[screen.buffer[y][x] for x in range(screen.columns)] for y in range(screen.lines)]
        self.rows = ["".join(cell.data or " " for cell in cells) for cells in self._cells]
        self._attribute_rows = None
        self.cursor = (screen.cursor.x, screen.cursor.y)

    @property
    def _attributes(self):
        if self._attribute_rows is None:
            self._attribute_rows = [[
                (_FOREGROUND.get(cell.fg, 7) | (8 if cell.bold else 0)) | (_BACKGROUND.get(cell.bg, 0) << 4)
                for cell in cells] for cells in self._cells]
        return self._attribute_rows

    def row(self, y):
        return self.rows[y]

    @property
    def text(self):
        return "\n".join(self.rows)

    def attribute(self, x, y):
        return self._attributes[y][x]

    def foreground(self, x, y):
        return self._attributes[y][x] & 0x0F

    def background(self, x, y):
        return self._attributes[y][x] >> 4

    def attributes(self, y, start=0, end=None):
        """The attributes of row y from column start up to end (exclusive)."""
        return self._attributes[y][start:end]

    def find(self, text):
        """(column, row) of the first place where a row holds text, or None."""
        for y, row in enumerate(self.rows):
            x = row.find(text)
            if x >= 0:
                return x, y
        return None

    def __contains__(self, text):
        return self.find(text) is not None

    def __str__(self):
        ruler = "".join(str(x // 10) if x % 10 == 0 else " " for x in range(self.columns))
        lines = [f"    {ruler}"] + [f"{y:2d} |{row}|" for y, row in enumerate(self.rows)]
        return "\n".join(lines)


# Terminal control sequences: CSI (ESC [ ... final byte; the firmware also sends ESC [ = 3 h),
# OSC (ESC ] ... BEL or ESC \), character set selection (ESC ( B) and two-byte ones (ESC c).
_ESCAPES = re.compile(
    rb"\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)|[()*+][0-9A-Za-z]|[0-9<=>@-Z\\^_`a-z])"
)


def strip_escapes(raw):
    """The console bytes as text: escape sequences removed, CR LF as LF, decoded as UTF-8
    (anything else shows as U+FFFD)."""
    return _ESCAPES.sub(b"", raw).replace(b"\r\n", b"\n").decode("utf-8", "replace")
