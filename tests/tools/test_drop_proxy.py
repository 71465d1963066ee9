"""tools/drop-proxy: the cut or stalled connection, and a stop that leaves quietly while a
connection is still open."""

import signal
import socket
import subprocess
import threading
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
ANSWER = b"x" * 4096


def serve_once(listener):
    connection, _ = listener.accept()
    with connection:
        connection.recv(1024)
        connection.sendall(ANSWER)
        connection.recv(1024)  # until the proxy's side closes


class DropProxyTest(unittest.TestCase):
    def start(self, *options):
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        threading.Thread(target=serve_once, args=(listener,), daemon=True).start()
        proxy = subprocess.Popen([str(ROOT / "tools/drop-proxy"), "--upstream", str(listener.getsockname()[1]),
                                  *options], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(proxy.kill)
        port = int(proxy.stdout.readline())
        client = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.addCleanup(client.close)
        client.sendall(b"GET / HTTP/1.1\r\n\r\n")
        return proxy, client

    def received(self, client, count):
        data = b""
        while len(data) < count and (piece := client.recv(65536)):
            data += piece
        return data

    def test_a_stop_with_a_stalled_connection_open_prints_no_traceback(self):
        proxy, client = self.start("--stall-after", "100")
        self.assertEqual(self.received(client, 100), ANSWER[:100])
        proxy.send_signal(signal.SIGTERM)
        _, errors = proxy.communicate(timeout=10)
        self.assertEqual(proxy.returncode, 0, errors)
        self.assertIn("stalled connection 1 after 100 bytes", errors)
        self.assertNotIn("Traceback", errors)

    def test_a_cut_passes_the_bytes_before_it_then_closes(self):
        proxy, client = self.start("--drop-after", "1000")
        self.assertEqual(self.received(client, len(ANSWER)), ANSWER[:1000])
        proxy.send_signal(signal.SIGTERM)
        _, errors = proxy.communicate(timeout=10)
        self.assertIn("cut connection 1 after 1000 bytes", errors)
        self.assertNotIn("Traceback", errors)


if __name__ == "__main__":
    unittest.main()
