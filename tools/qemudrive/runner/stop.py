"""How a run ends early: an exit status and what it says on standard error."""

import os


class Stop(Exception):
    """Ends the run with status; the clean-up still runs."""

    def __init__(self, status, message=None):
        super().__init__(message)
        self.status = status
        self.message = message


def write(fd, data):
    """data to the file descriptor fd, all of it or as much as a closed terminal or pipe
    takes: the run goes on with its clean-up all the same."""
    try:
        while data:
            data = data[os.write(fd, data):]
    except OSError:
        pass


def say(text):
    """text as a line on standard error."""
    write(2, (text + "\n").encode())


def complain(text):
    say(f"run-qemu: {text}")


def die(text):
    """A bad command line or a missing part: status 2."""
    raise Stop(2, text)


def fail(status, text=None):
    raise Stop(status, text)
