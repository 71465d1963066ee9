"""A client of QEMU's QMP monitor on a unix socket (tools/run-qemu --monitor): connects,
leaves the greeting and negotiation behind, and runs commands one after the other.

    with Monitor.connect(path, alive=lambda: process.poll() is None) as monitor:
        monitor.call("set_link", name="nic0", up=True)

Run as a program, it sets network cards down and starts a machine that QEMU holds paused
(-S), which tools/run-qemu does for its cards without a link:

    python3 -m qemudrive.monitor links-down SOCKET QEMU-PID NAME...
"""

import json
import os
import socket
import sys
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


def process_alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def links_down(path, pid, names):
    """Sets the cards names down on the monitor at path of the paused QEMU pid, then starts
    the machine."""
    with Monitor.connect(path, alive=lambda: process_alive(pid), timeout=30) as monitor:
        for name in names:
            monitor.call("set_link", name=name, up=False)
        monitor.call("cont")


def main(argv):
    if len(argv) < 3 or argv[0] != "links-down" or not argv[2].isdigit():
        print("usage: python3 -m qemudrive.monitor links-down SOCKET QEMU-PID NAME...", file=sys.stderr)
        return 2
    try:
        links_down(argv[1], int(argv[2]), argv[3:])
    except MonitorError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
