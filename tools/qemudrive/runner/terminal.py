"""The terminal on standard input and output: its size, which must hold the application's
80x25 screen, and its settings, which tools/terminal-keys changes while it runs QEMU."""

import os
import termios
import time

from .stop import fail, write

COLUMNS, ROWS = 80, 25


def on_terminal():
    return os.isatty(0)


def terminal_size():
    """(rows, columns) of the terminal on standard input, (0, 0) when there is none."""
    try:
        size = os.get_terminal_size(0)
    except OSError:
        return 0, 0
    return size.lines, size.columns


def large_enough(rows, columns):
    return rows >= ROWS and columns >= COLUMNS


def check_terminal():
    """On a terminal (standard input and output), makes sure that it shows the application's
    80x25 screen whole: asks a smaller one to grow (the window size request of xterm, which
    many terminals follow) and ends the run with status 5 when it has not within a second."""
    if not (os.isatty(0) and os.isatty(1)):
        return
    rows, columns = terminal_size()
    if large_enough(rows, columns):
        return
    write(1, b"\033[8;%d;%dt" % (max(rows, ROWS), max(columns, COLUMNS)))
    for _ in range(10):
        time.sleep(0.1)
        rows, columns = terminal_size()
        if large_enough(rows, columns):
            return
    fail(5, f"this terminal is {columns}x{rows}, but the application's screen needs at least "
            "80 columns and 25 rows (on fewer its last row overwrites the one above and pages "
            "scroll). Make the window larger (in tmux or screen, the pane or window), then run "
            "this again.")


class SavedSettings:
    """The terminal's settings as they were, put back by restore() should tools/terminal-keys
    not have done so itself."""

    def __init__(self):
        try:
            self._settings = termios.tcgetattr(0)
        except termios.error:
            self._settings = None

    def restore(self):
        if self._settings is None:
            return
        try:
            termios.tcsetattr(0, termios.TCSADRAIN, self._settings)
        except (termios.error, OSError):
            pass
