"""Reads the access log of the test web server (tools/serve-https --log, tools/run-qemu
--server-log): one Request per line, in the order the server answered them.

    for request in read_requests(log_path):
        request.path, request.status, request.range, request.connection_id, request.started
"""

import re
from dataclasses import dataclass
from pathlib import Path

_LINE = re.compile(r'conn=(\d+) req=(\d+) "(\S+) (\S+) (\S+)" (\d+) (\d+) range="([^"]*)" host="([^"]*)" '
                   r'agent="([^"]*)" connection="([^"]*)" tls=(\S+) ended=([\d.]+) took=([\d.]+)$')


@dataclass
class Request:
    connection_id: int    # nginx's number of the connection it came on
    number: int           # its number on that connection, from 1
    method: str
    path: str
    protocol: str
    status: int
    bytes_sent: int       # of the body
    range: str            # the headers as sent, "-" for one not sent
    host: str
    user_agent: str
    connection: str
    tls: str              # version/cipher
    ended: float          # when the answer ended, Unix time in seconds
    took: float           # seconds from the request's first byte to the answer's end

    @property
    def started(self):
        return self.ended - self.took


def read_requests(path):
    """The requests of the log at path; a missing log is no requests. Raises ValueError for a
    line of another form."""
    path = Path(path)
    if not path.exists():
        return []
    requests = []
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        match = _LINE.match(line)
        if not match:
            raise ValueError(f"not a line of the server's log: {line!r}")
        values = match.groups()
        requests.append(Request(int(values[0]), int(values[1]), *values[2:5], int(values[5]), int(values[6]),
                                *values[7:12], float(values[12]), float(values[13])))
    return requests
