"""The programs a run starts beside QEMU, and their stop."""

import signal
import subprocess
import sys
import time

from .settings import TOOLS


def ignore_keyboard_signals():
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGQUIT, signal.SIG_IGN)


class Helpers:
    """The programs a run starts beside QEMU (the proxy, the relays), ended in the order they
    started."""

    def __init__(self):
        self._started = []

    def start(self, command, **popen):
        """command, running beside this program. Like a shell script's background jobs, it
        ignores SIGINT and SIGQUIT: a Ctrl-C to the terminal's process group is this
        program's to handle, which stops its helpers in their order."""
        process = subprocess.Popen(command, preexec_fn=ignore_keyboard_signals, **popen)
        self._started.append(process)
        return process

    def end_all(self):
        for process in self._started:
            end(process)


def python_tool(name):
    """The command of the Python program tools/NAME, with this program's interpreter."""
    return [sys.executable, str(TOOLS / name)]


def wait_for_output(process, path, signals):
    """The first line that process writes to the file at path once it has written one; None
    when it ends first."""
    while process.poll() is None:
        signals.check()
        try:
            with open(path) as output:
                line = output.readline()
        except FileNotFoundError:
            line = ""
        if line.endswith("\n"):
            return line.rstrip("\n")
        time.sleep(0.02)
    return None


def end(process):
    """SIGTERM to process, and wait for it."""
    try:
        process.terminate()
    except ProcessLookupError:
        pass
    process.wait()


def stop(process, grace=5.0):
    """SIGTERM to process, and SIGKILL when it is still there grace seconds later."""
    try:
        process.terminate()
        process.wait(grace)
    except ProcessLookupError:
        pass
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def exit_status(process):
    """process's status as a shell reports it: 128 + N when signal N ended it."""
    code = process.returncode
    return 128 - code if code < 0 else code
