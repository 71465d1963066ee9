#!/usr/bin/env python3
"""The odd answers for the parts of a download over several connections (tools/odd-answers
behind the test web server, tools/serve-https --odd-answer), as the emulated PC gets them:
cut-part-once ends the first part's connection after half its bytes and answers the same part
whole the next time; ignore-part-range answers every part with the whole file (200) and a
Range without an end as nginx does (206). Every other file is nginx's own."""

import http.client
import os
import shutil
import ssl
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SERVE_HTTPS = ROOT / "tools" / "serve-https"
SIZE = 1000000
PATH = "/image.iso"


class Server:
    """tools/serve-https started on a folder of one file of SIZE bytes with one odd answer."""

    def __init__(self, work, kind):
        self.work = work
        root = work / "root"
        root.mkdir()
        self.data = os.urandom(SIZE)
        (root / PATH.lstrip("/")).write_bytes(self.data)
        (root / "plain.bin").write_bytes(self.data)
        self.port = int(subprocess.run([str(SERVE_HTTPS), "start", "--run-dir", str(work / "run"),
                                        f"--odd-answer={PATH}={kind}", str(root)],
                                       check=True, capture_output=True, text=True).stdout)
        self.context = ssl.create_default_context(cafile=str(ROOT / "build" / "test-tls" / "ca.pem"))

    def stop(self):
        subprocess.run([str(SERVE_HTTPS), "stop", "--run-dir", str(self.work / "run")], check=True)

    def get(self, path, asked):
        """(status, Content-Range, Content-Length, the body's bytes that came, whether the body
        was whole) for a GET with Range: asked, on a connection of its own."""
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context, timeout=30)
        try:
            connection.request("GET", path, headers={"Range": asked})
            answer = connection.getresponse()
            try:
                body, whole = answer.read(), True
            except http.client.IncompleteRead as cut:
                body, whole = cut.partial, False
            return (answer.status, answer.getheader("Content-Range"), int(answer.getheader("Content-Length")),
                    body, whole)
        finally:
            connection.close()

    def told(self):
        return [line for line in (self.work / "run" / "error.log").read_text().splitlines()
                if line.startswith("odd-answers:")]


class OddAnswersTest(unittest.TestCase):
    def server(self, kind):
        work = Path(tempfile.mkdtemp(prefix="odd-answers-"))
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        server = Server(work, kind)
        self.addCleanup(server.stop)
        return server

    def test_cut_part_once(self):
        server = self.server("cut-part-once")
        data = server.data
        # A Range without an end is no part: whole.
        self.assertEqual(server.get(PATH, "bytes=0-"), (206, f"bytes 0-{SIZE - 1}/{SIZE}", SIZE, data, True))
        status, content_range, length, body, whole = server.get(PATH, "bytes=250000-499999")
        self.assertEqual((status, content_range, length, whole), (206, f"bytes 250000-499999/{SIZE}", 250000, False))
        self.assertEqual(body, data[250000:375000])
        # Once: the same part again, and the last part with an end past the file's, come whole.
        self.assertEqual(server.get(PATH, "bytes=375000-499999"),
                         (206, f"bytes 375000-499999/{SIZE}", 125000, data[375000:500000], True))
        self.assertEqual(server.get(PATH, f"bytes=750000-{2 * SIZE}"),
                         (206, f"bytes 750000-{SIZE - 1}/{SIZE}", 250000, data[750000:], True))
        self.assertEqual(server.get(PATH, f"bytes={SIZE}-{SIZE + 10}")[:2], (416, f"bytes */{SIZE}"))
        self.assertEqual(server.told(), [f"odd-answers: {PATH} bytes=250000-499999 answered cut-part-once "
                                         "after 125000 bytes"])

    def test_ignore_part_range(self):
        server = self.server("ignore-part-range")
        data = server.data
        for asked in ("bytes=250000-499999", "bytes=500000-749999"):
            self.assertEqual(server.get(PATH, asked), (200, None, SIZE, data, True), asked)
        self.assertEqual(server.get(PATH, "bytes=500000-"), (206, f"bytes 500000-{SIZE - 1}/{SIZE}", 500000,
                                                            data[500000:], True))
        # Another file's parts are nginx's.
        self.assertEqual(server.get("/plain.bin", "bytes=10-19"), (206, f"bytes 10-19/{SIZE}", 10, data[10:20], True))
        self.assertEqual(len(server.told()), 2, server.told())


if __name__ == "__main__":
    unittest.main()
