"""A client of QEMU's QMP monitor on a unix socket (tools/run-qemu --monitor): connects,
leaves the greeting and negotiation behind, and runs commands one after the other.

    with Monitor.connect(path, alive=lambda: process.poll() is None) as monitor:
        monitor.call("set_link", name="nic0", up=True)

links_down() sets network cards down and starts a machine that QEMU holds paused (-S), as
tools/run-qemu does for its cards without a link.
"""

import json
import socket
import time


class MonitorError(Exception):
    """The monitor was not there, closed, or answered a command with an error."""


class Monitor:
    def __init__(self, sock):
        self._sock = sock
        self._replies = sock.makefile("r", encoding="utf-8")

    @classmethod
    def connect(cls, path, alive=lambda: True, timeout=10):
        """Connects to the monitor at path, trying again while it is not there yet, until
        timeout seconds have passed or alive() (the process behind it runs) turns false."""
        deadline = time.monotonic() + timeout
        while True:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(path)
                break
            except OSError as error:
                sock.close()
                if not alive():
                    raise MonitorError("QEMU ended before its monitor answered") from None
                if time.monotonic() > deadline:
                    raise MonitorError(f"no QMP monitor at {path}: {error}") from None
                time.sleep(0.05)
        sock.settimeout(max(deadline - time.monotonic(), 1))
        monitor = cls(sock)
        try:
            monitor._replies.readline()  # the greeting
            monitor.call("qmp_capabilities")
        except (OSError, ValueError) as error:
            monitor.close()
            raise MonitorError(f"QMP qmp_capabilities: {error}") from None
        except MonitorError:
            monitor.close()
            raise
        return monitor

    def call(self, command, **arguments):
        """Runs command and returns what it returned; events that come before the answer are
        passed over."""
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        try:
            self._sock.sendall(json.dumps(request).encode() + b"\n")
            for line in self._replies:
                reply = json.loads(line)
                if "error" in reply:
                    raise MonitorError(f"QMP {command} {arguments}: {reply['error']}")
                if "return" in reply:
                    return reply["return"]
        except (OSError, ValueError) as error:
            raise MonitorError(f"QMP {command}: {error}") from None
        raise MonitorError(f"QMP {command}: the monitor closed")

    def close(self):
        self._replies.close()
        self._sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def links_down(path, names, alive):
    """Sets the cards names down on the monitor at path of a paused QEMU, then starts the
    machine; alive() tells whether that QEMU is still there."""
    with Monitor.connect(path, alive=alive, timeout=30) as monitor:
        for name in names:
            monitor.call("set_link", name=name, up=False)
        monitor.call("cont")
