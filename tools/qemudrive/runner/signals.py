"""SIGINT, SIGTERM and SIGHUP during a run. Their handler only notes the first one: the run
ends at its next step with 128 + the signal's number, and its clean-up runs to its end
whatever comes after. A closed terminal sends SIGHUP more than once (the terminal's hang-up,
then the session leader's to its jobs), and an impatient user presses Ctrl-C again: were any
of them to interrupt the clean-up, the web server, the work folder and the stick's log would
be lost."""

import signal

from .stop import Stop

CAUGHT = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class StopSignals:
    def __init__(self):
        self.status = None
        for number in CAUGHT:
            signal.signal(number, self._caught)

    def _caught(self, number, frame):
        if self.status is None:
            self.status = 128 + number

    def check(self):
        """Ends the run (Stop) when a signal has come."""
        if self.status is not None:
            raise Stop(self.status)


def default_dispositions():
    """Until the run's work begins, the signals end this program at once, as they end any
    program (Python's own SIGINT handler would report a KeyboardInterrupt instead)."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
