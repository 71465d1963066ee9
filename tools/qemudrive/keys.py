"""The keys as the firmware's serial terminal reads them (KEYS), and KeyTranslator, which turns
the keys as common terminals send them into those.

The firmware reads Up/Down/Right/Left as ESC [ A/B/C/D, Home ESC [ H, End ESC [ K, Insert
ESC [ @, Delete ESC [ P, Page Up ESC [ ?, Page Down ESC [ /, F1 to F10 as ESC O P, Q, w, x,
t, u, q, r, p, M and Enter as CR. xterm, the Linux console, tmux, screen and most others
send several of these differently (ESC [ 17 ~ for F6, ESC O A for Up in application cursor
mode, ESC [ 3 ~ for Delete, LF for Enter, ...); KeyTranslator maps them. Every other byte,
the firmware's own sequences among them, goes on unchanged.
"""

import time


class Key:
    """A key as the firmware's serial terminal receives it: the bytes its press sends, and
    how long to wait after it before the next press may follow (settle, in seconds)."""

    def __init__(self, name, sequence, settle=0.0):
        self.name = name
        self.sequence = sequence
        self.settle = settle

    def __repr__(self):
        return f"Key({self.name})"


# The keys that are not plain characters, by name, as the firmware's VT100 terminal reads
# them (each checked to arrive at an application as its scan code or character). Letters
# and other characters are typed as themselves: send_keys("Y").
KEYS = {key.name: key for key in [
    Key("Enter", b"\r"),           # CHAR_CARRIAGE_RETURN
    Key("Tab", b"\t"),
    Key("Backspace", b"\x08"),
    # ESC alone: the firmware reports SCAN_ESC once about 2 s have passed without the rest
    # of a sequence; a key sent sooner would be read together with it.
    Key("Esc", b"\x1b", settle=2.2),
    Key("Up", b"\x1b[A"),          # SCAN_UP
    Key("Down", b"\x1b[B"),        # SCAN_DOWN
    Key("Right", b"\x1b[C"),
    Key("Left", b"\x1b[D"),
    Key("Home", b"\x1b[H"),
    Key("End", b"\x1b[K"),
    Key("Insert", b"\x1b[@"),
    Key("Delete", b"\x1b[P"),
    Key("PageUp", b"\x1b[?"),
    Key("PageDown", b"\x1b[/"),
    Key("F1", b"\x1bOP"),
    Key("F2", b"\x1bOQ"),
    Key("F3", b"\x1bOw"),
    Key("F4", b"\x1bOx"),
    Key("F5", b"\x1bOt"),
    Key("F6", b"\x1bOu"),          # SCAN_F6
    Key("F7", b"\x1bOq"),
    Key("F8", b"\x1bOr"),
    Key("F9", b"\x1bOp"),
    Key("F10", b"\x1bOM"),
]}
ENTER = KEYS["Enter"]
TAB = KEYS["Tab"]
BACKSPACE = KEYS["Backspace"]
ESC = KEYS["Esc"]
UP = KEYS["Up"]
DOWN = KEYS["Down"]
F1 = KEYS["F1"]
F6 = KEYS["F6"]


# The bytes of a terminal's keys that the translator looks at.
ESC_BYTE = 0x1B
CR_BYTE = 0x0D
LF_BYTE = 0x0A

# How long an Esc may wait for the rest of a sequence before it goes on as it is. Terminals
# send a key's sequence in one write, so the rest normally comes with it; the firmware
# itself then waits about 2 s before it reports a lone Esc.
SEQUENCE_TIMEOUT = 0.1

# A sequence longer than this is no key; it goes on unchanged.
MAX_SEQUENCE = 32

# The firmware's sequences, by key name.
FIRMWARE = {name: key.sequence for name, key in KEYS.items()}

# ESC O <final> (SS3), as xterm sends F1-F4 and, in application mode, the cursor keys,
# Home and End. The other finals (the firmware's own F3 and F5-F10 among them) go on as
# they are.
SS3_KEYS = {
    ord("A"): "Up", ord("B"): "Down", ord("C"): "Right", ord("D"): "Left",
    ord("H"): "Home", ord("F"): "End",
    ord("P"): "F1", ord("Q"): "F2", ord("R"): "F3", ord("S"): "F4",
}

# ESC [ <final> with no parameter or with a modifier (ESC [ 1 ; 5 A for Ctrl-Up).
CSI_KEYS = {
    ord("A"): "Up", ord("B"): "Down", ord("C"): "Right", ord("D"): "Left",
    ord("H"): "Home", ord("F"): "End",
}
# ESC [ 1 ; <modifier> P..S: F1-F4 with Shift, Ctrl or Alt. Without a parameter ESC [ P is
# the firmware's Delete and stays as it is.
CSI_MODIFIED_KEYS = {ord("P"): "F1", ord("Q"): "F2", ord("R"): "F3", ord("S"): "F4"}

# ESC [ <number> ~ (VT220 style: xterm, the Linux console, tmux, screen, rxvt).
TILDE_KEYS = {
    1: "Home", 2: "Insert", 3: "Delete", 4: "End", 5: "PageUp", 6: "PageDown",
    7: "Home", 8: "End",
    11: "F1", 12: "F2", 13: "F3", 14: "F4", 15: "F5",
    17: "F6", 18: "F7", 19: "F8", 20: "F9", 21: "F10",
}

# ESC [ [ <letter>: the Linux console's F1-F5.
LINUX_CONSOLE_KEYS = {ord("A"): "F1", ord("B"): "F2", ord("C"): "F3", ord("D"): "F4",
                      ord("E"): "F5"}


class KeyTranslator:
    """Turns the bytes a terminal sends into the bytes the firmware should read. feed()
    takes what a read returned and gives what to pass on now; an incomplete sequence at the
    end stays behind until the next feed() completes it or flush() gives it up (when
    deadline() has passed)."""

    def __init__(self, timeout=SEQUENCE_TIMEOUT):
        self.timeout = timeout
        self._pending = bytearray()
        self._since = None
        # The byte before, across feeds: a CR and its LF may come in two reads.
        self._previous = None

    def deadline(self):
        """When the pending bytes go on as they are (time.monotonic()), or None."""
        return None if not self._pending else self._since + self.timeout

    def flush(self):
        """The pending bytes, unchanged: a lone Esc, or a sequence that never ended."""
        out = bytes(self._pending)
        self._pending.clear()
        self._since = None
        return out

    def feed(self, data, now=None):
        out = bytearray()
        for byte in data:
            if self._pending:
                self._pending.append(byte)
                self._advance(out)
            elif byte == ESC_BYTE:
                self._pending.append(byte)
                self._since = time.monotonic() if now is None else now
            elif byte == LF_BYTE:
                # Enter as a terminal with CR/LF mapping sends it; CR LF together is one Enter.
                if self._previous != CR_BYTE:
                    out.append(CR_BYTE)
            else:
                out.append(byte)
            self._previous = byte
        return bytes(out)

    def _advance(self, out):
        """Looks at the pending sequence after a byte was added to it: completes it,
        gives it up, or leaves it waiting for more."""
        seq = self._pending
        result = self._classify(seq)
        if result is None:
            if len(seq) < MAX_SEQUENCE:
                return
            result = bytes(seq)
        elif result is False:
            # Not a sequence: the bytes before the last go on as they are and the last is
            # looked at afresh (it may be an Esc that starts the next sequence).
            last = seq[-1]
            out += seq[:-1]
            self.flush()
            out += self.feed(bytes([last]), time.monotonic())
            return
        out += result
        self.flush()

    @staticmethod
    def _classify(seq):
        """bytes to send for a complete sequence, None while it may still grow, False when
        its last byte cannot belong to it."""
        if len(seq) < 2:
            return None
        intro = seq[1]
        if intro == ord("O"):
            return KeyTranslator._ss3(seq)
        if intro == ord("["):
            return KeyTranslator._csi(seq)
        if intro == ESC_BYTE:
            return False  # the first Esc alone; the second may start a sequence
        # Esc and some other byte (Alt held with a key, or Esc typed before it): as they are.
        return bytes(seq)

    @staticmethod
    def _ss3(seq):
        if len(seq) < 3:
            return None
        body, final = seq[2:-1], seq[-1]
        if 0x30 <= final <= 0x3F:  # a modifier, as some terminals put it: ESC O 5 P
            return None
        if not all(0x30 <= b <= 0x3F for b in body) or not 0x40 <= final <= 0x7E:
            return False
        key = SS3_KEYS.get(final)
        return FIRMWARE[key] if key else bytes(seq)

    @staticmethod
    def _csi(seq):
        if len(seq) < 3:
            return None
        first = seq[2]
        if len(seq) == 3:
            if first in (ord("?"), ord("/")):
                return bytes(seq)  # the firmware's Page Up and Page Down
            if first == ord("["):
                return None  # the Linux console's ESC [ [ A..E
        if first == ord("["):
            if not 0x20 <= seq[3] <= 0x7E:
                return False
            key = LINUX_CONSOLE_KEYS.get(seq[3])
            return FIRMWARE[key] if key else bytes(seq)
        # ESC [ parameters (0x30-0x3F), intermediates (0x20-0x2F), a final (0x40-0x7E).
        last = seq[-1]
        if 0x20 <= last <= 0x3F:
            body = seq[2:]
            if any(b <= 0x2F for b in body[:-1]) and last >= 0x30:
                return False  # a parameter after an intermediate
            return None
        if not 0x40 <= last <= 0x7E:
            return False
        params = bytes(seq[2:-1])
        if any(b <= 0x2F for b in params):
            return bytes(seq)  # with intermediates: no key of a terminal
        fields = params.split(b";")
        head = fields[0]
        if last == ord("~"):
            key = TILDE_KEYS.get(int(head)) if head.isdigit() else None
        elif last in CSI_KEYS and head in (b"", b"1") and len(fields) <= 2:
            key = CSI_KEYS[last]
        elif last in CSI_MODIFIED_KEYS and head == b"1" and len(fields) == 2:
            key = CSI_MODIFIED_KEYS[last]
        else:
            key = None
        return FIRMWARE[key] if key else bytes(seq)
