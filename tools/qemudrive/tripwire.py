"""The texts by which the firmware tells of a crash on its serial console: the dump of a
processor exception, and the line of a failed ASSERT of a debug build. A run that shows one
will not show what a scenario waits for, so the wait ends there, as a crash.

    watch = Tripwire()
    for data in reads:
        crash = watch.feed(data)   # the line that tells of the crash, or None
"""

import re

from .screen import strip_escapes

# The AArch64 exception handler's first line, "Synchronous Exception at 0x000000013F4E1234",
# and a debug build's failed assertion, "ASSERT [Module] File.c(123): Expression" (older
# firmware has no module), with ASSERT_EFI_ERROR's "ASSERT_EFI_ERROR (Status = ...)" before
# it. The application draws its screens with cursor positioning, so such a text may
# follow other text on its line.
CRASH_TEXTS = [
    re.compile(r"\b(?:Synchronous|IRQ|FIQ|SError) Exception at 0x[0-9A-Fa-f]+"),
    re.compile(r"\bASSERT (?:\[[^\]]*\] )?\S+\(\d+\): "),
    re.compile(r"\bASSERT_EFI_ERROR \(Status = "),
]

# A line longer than this is looked at by its last part only (a crash text is short).
LONGEST_LINE = 4096


def crash_line(line):
    """The crash text that line (console text without escape sequences) holds, or None."""
    for pattern in CRASH_TEXTS:
        match = pattern.search(line)
        if match:
            return line[match.start():].strip()
    return None


class Tripwire:
    """Watches a console's bytes as they come, in pieces of any size: feed() answers the line
    that tells of a crash once the line has ended (the firmware ends every line of its
    dumps), and keeps answering it."""

    def __init__(self):
        self._line = b""
        self.crash = None

    def feed(self, data):
        if self.crash is None:
            lines = (self._line + data).split(b"\n")
            self._line = lines.pop()[-LONGEST_LINE:]
            for line in lines:
                found = crash_line(strip_escapes(line))
                if found:
                    self.crash = found
                    break
        return self.crash
