#!/usr/bin/env python3
"""tools/latency-relay between two sockets that stand in for QEMU's: every frame comes out on
the other side whole, in order, and no sooner than half the round trip after it went in; a
direction holds no more frames than its queue; a side that reads nothing for a while loses no
frame (its socket's queue is tiny, so the relay must wait for it)."""

import os
import signal
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

RELAY = Path(__file__).resolve().parents[2] / "tools" / "latency-relay"
READ_TIMEOUT = 10


class Relay:
    """The relay with a socket for each of QEMU's sides in a folder of its own."""

    def __init__(self, round_trip_ms, queue=None):
        self.dir = tempfile.mkdtemp(prefix="relay-")
        path = lambda name: os.path.join(self.dir, name)  # noqa: E731
        self.card, self.network = self.bound(path("card")), self.bound(path("network"))
        self.to_card, self.to_network = path("relay-card"), path("relay-network")
        command = [str(RELAY), "--round-trip", str(round_trip_ms), "--card", self.to_card, path("card"),
                   "--network", self.to_network, path("network")]
        if queue is not None:
            command += ["--queue", str(queue)]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert self.process.stdout.readline() == "ready\n"
        self.said = None

    @staticmethod
    def bound(path):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        sock.bind(path)
        sock.settimeout(READ_TIMEOUT)
        return sock

    def stop(self):
        """Ends the relay (once); what it said on standard error."""
        if self.said is None:
            self.process.send_signal(signal.SIGTERM)
            _, self.said = self.process.communicate(timeout=10)
            self.card.close()
            self.network.close()
        return self.said


def frame(n, size=1514):
    return n.to_bytes(4, "big") + bytes([n % 251]) * (size - 4)


class LatencyRelayTest(unittest.TestCase):
    def relay(self, round_trip_ms, queue=None):
        relay = Relay(round_trip_ms, queue)
        self.addCleanup(relay.stop)
        return relay

    def test_each_way_holds_half_the_round_trip_in_order(self):
        relay = self.relay(200)
        for sender, relay_side, receiver in [(relay.card, relay.to_card, relay.network),
                                             (relay.network, relay.to_network, relay.card)]:
            with self.subTest(to=receiver.getsockname()):
                sent = {}
                for n in range(20):
                    sent[n] = time.monotonic()
                    sender.sendto(frame(n, 60 + n * 70), relay_side)
                for n in range(20):
                    data = receiver.recv(65536)
                    self.assertEqual(data, frame(n, 60 + n * 70))
                    self.assertGreaterEqual(time.monotonic() - sent[n], 0.1)
        self.assertEqual(relay.stop(), "")

    def test_a_full_direction_drops_what_comes_on_top(self):
        relay = self.relay(300, queue=3)
        for n in range(5):
            relay.card.sendto(frame(n), relay.to_card)
        self.assertEqual([relay.network.recv(65536)[:4] for _ in range(3)], [frame(n)[:4] for n in range(3)])
        relay.network.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            relay.network.recv(65536)
        self.assertEqual(relay.stop(), "latency-relay: dropped 2 frames to the network\n")

    def test_a_side_that_does_not_read_for_a_while_loses_nothing(self):
        relay = self.relay(0)
        for n in range(200):
            relay.network.sendto(frame(n), relay.to_network)
        time.sleep(0.5)
        self.assertEqual([relay.card.recv(65536) for _ in range(200)], [frame(n) for n in range(200)])
        self.assertEqual(relay.stop(), "")

    def test_frames_for_a_side_not_there_are_lost(self):
        relay = self.relay(0)
        relay.network.close()
        os.unlink(os.path.join(relay.dir, "network"))
        relay.card.sendto(frame(1), relay.to_card)
        time.sleep(0.3)
        self.assertEqual(relay.stop(), "latency-relay: dropped 1 frames to the network\n")


if __name__ == "__main__":
    unittest.main()
