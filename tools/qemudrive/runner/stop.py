"""How a run ends early: an exit status and what it says on standard error."""

import os


class Stop(Exception):
    """Ends the run with status; the clean-up still runs."""

    def __init__(self, status, message=None):
        super().__init__(message)
        self.status = status
        self.message = message


def say(text):
    """text as a line on standard error. A terminal that has been closed takes nothing: the
    run goes on with its clean-up all the same."""
    try:
        data = (text + "\n").encode()
        while data:
            data = data[os.write(2, data):]
    except OSError:
        pass


def complain(text):
    say(f"run-qemu: {text}")


def die(text):
    """A bad command line or a missing part: status 2."""
    raise Stop(2, text)


def fail(status, text=None):
    raise Stop(status, text)
