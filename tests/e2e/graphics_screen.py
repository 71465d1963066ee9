"""The picture of the machine's graphical console (QemuRun.screendump, a binary PPM) read as
the text screen that the firmware draws on it: 80x25 cells of 8x19 pixels, centred in the
picture, the rest black (as AAVMF draws it on ramfb and virtio-gpu, measured).

    picture = Picture.read(run.screendump(work / "shot.ppm"))
    cell = picture.cell(5, 0)      # column, row
    cell.background, cell.ink_colours, cell.lines(), cell.edges()
    picture.outside_colours()      # the colours around the text screen
"""

from collections import Counter
from pathlib import Path

COLUMNS, ROWS = 80, 25
CELL_WIDTH, CELL_HEIGHT = 8, 19


class Cell:
    """One character cell: its pixels as rows of (r, g, b); its background is the colour most
    of them have, its ink the others."""

    def __init__(self, pixels):
        self.pixels = pixels
        self.background = Counter(p for row in pixels for p in row).most_common(1)[0][0]
        self.ink = [[p != self.background for p in row] for row in pixels]
        self.ink_colours = {p for row in pixels for p in row if p != self.background}

    def lines(self):
        """"horizontal" when a pixel row is ink from edge to edge, "vertical" when a pixel
        column is ink from top to bottom: the set of those that the cell has."""
        found = set()
        if any(all(row) for row in self.ink):
            found.add("horizontal")
        if any(all(row[x] for row in self.ink) for x in range(len(self.ink[0]))):
            found.add("vertical")
        return found

    def edges(self):
        """The cell's edges that ink touches: a subset of left, right, top, bottom."""
        touched = set()
        if any(row[0] for row in self.ink):
            touched.add("left")
        if any(row[-1] for row in self.ink):
            touched.add("right")
        if any(self.ink[0]):
            touched.add("top")
        if any(self.ink[-1]):
            touched.add("bottom")
        return touched

    @property
    def blank(self):
        return not self.ink_colours


class Picture:
    def __init__(self, width, height, data):
        self.width, self.height, self._data = width, height, data
        self.left = (width - COLUMNS * CELL_WIDTH) // 2
        self.top = (height - ROWS * CELL_HEIGHT) // 2

    @classmethod
    def read(cls, path):
        """A binary PPM (P6, 8 bits a sample) as QEMU's screendump writes it."""
        data = Path(path).read_bytes()
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
        if magic != b"P6" or maxval != 255:
            raise ValueError(f"{path}: not an 8-bit binary PPM ({magic!r}, maximum {maxval})")
        pixels = data[at + 1:]
        if len(pixels) != width * height * 3:
            raise ValueError(f"{path}: {len(pixels)} bytes of pixels for {width}x{height}")
        return cls(width, height, pixels)

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self._data[at:at + 3])

    def cell(self, column, row):
        x0, y0 = self.left + column * CELL_WIDTH, self.top + row * CELL_HEIGHT
        return Cell([[self.pixel(x0 + x, y0 + y) for x in range(CELL_WIDTH)] for y in range(CELL_HEIGHT)])

    def outside_colours(self):
        """The colours of the pixels around the text screen."""
        right, bottom = self.left + COLUMNS * CELL_WIDTH, self.top + ROWS * CELL_HEIGHT
        colours = set()
        for y in range(self.height):
            if self.top <= y < bottom:
                xs = list(range(self.left)) + list(range(right, self.width))
            else:
                xs = range(self.width)
            colours.update(self.pixel(x, y) for x in xs)
        return colours
