#!/usr/bin/env python3
"""A fleet at once: --machines emulated PCs (default 8) recover the same image from one test web
server at the same moment, every other one with the image built for one connection and the rest
with the image built for --connections (default 4; CloudServices.connections-N.efi of the
build). Each must start the loader of the recovered image, so each has verified it; the
server's log must hold no failed request (an error status, or a part with an end that got fewer
bytes than it asked for): none is injected here.

    bench/e2e/bench_fleet.py [--build DIR] [--machines N] [--connections N] [--mib N] [--firmware GEN]

The machines boot side by side and press Enter together once every one shows its menu. Each is
timed on its serial console: fleet.m<I>.n<N>.enter-to-loader (the Enter to the loader's start)
and .download (MB/s of the image, its "Download Started at" to its "Download Completed at"
row). The server's figures: fleet.server.throughput, the image's bytes its access log says
it sent over the fleet's download span (fleet.download-span: from the first machine's "Download
Started at" row of the image to the last one's "Download Completed at"), its image requests
and its failed requests. The server is tools/serve-https, which every machine's card
reaches through QEMU's user-mode network as tools/run-qemu --serve reaches its own (the card
and the network are given to QEMU here, as tools/run-qemu has no option for a server that
runs already). Every run has a time-out (RUN_TIMEOUT); at the end no QEMU and no nginx of
the fleet may be left (fleet.left-processes, from ps).
Prints FIGURE lines; fails when a machine does not boot the loader, a request failed or a
process is left.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from figures import REPO_ROOT, RunError, console_time, print_figure  # noqa: E402
from qemu_run import ENTER, QemuRun, firmware_args  # noqa: E402
from recovery_run import DEVELOPMENT_KEY, LOADER_STARTED, WIRED_IMAGE  # noqa: E402
from served_run import MENU_KEYS, guest_addresses  # noqa: E402
from server_log import read_requests  # noqa: E402

RUN_TIMEOUT = 600
FIRST_SCREEN_TIMEOUT = 180
RECOVERY_TIMEOUT = 400
RANGE = re.compile(r"bytes=(\d+)-(\d*)")


def network_args(port):
    """QEMU's options for a card on a user-mode network whose download and service hosts lead to
    the server on 127.0.0.1:port, with the test CA trusted: what tools/run-qemu --serve gives."""
    forwards = "".join(f",guestfwd=tcp:{address}:443-cmd:socat - TCP:127.0.0.1:{port}"
                       for address in guest_addresses().values())
    return ["--", "-netdev", f"user,id=fleet,restrict=on{forwards}",
            "-device", "virtio-net-pci,netdev=fleet,id=nic0,romfile=,bootindex=1", "-device", "virtio-rng-pci",
            "-fw_cfg", f"name=etc/edk2/https/cacerts,file={REPO_ROOT / 'build' / 'test-tls' / 'cacerts.esl'}"]


def machine(image, port, together):
    """One machine's recovery, the Enter pressed once every machine waits at its menu
    (together, a threading.Barrier): (Enter to the loader's start in seconds, when the image's
    download started and when it completed, in time.monotonic() seconds)."""
    with QemuRun(image, nics="none", timeout=RUN_TIMEOUT, extra_args=network_args(port)) as run:
        run.wait_for(MENU_KEYS, FIRST_SCREEN_TIMEOUT)
        together.wait(FIRST_SCREEN_TIMEOUT)
        entered = time.monotonic()
        run.send_keys(ENTER)
        run.wait_for(LOADER_STARTED, RECOVERY_TIMEOUT)
        loader = time.monotonic()
        _, after = console_time(run, b"Download Started at")
        started, after = console_time(run, b"Download Started at", after)
        completed, _ = console_time(run, b"Download Completed at", after)
    return loader - entered, started, completed


def failed(request):
    """Whether a request of the server's log failed: an error status, or a part (a Range with
    an end) answered with fewer bytes than it asked for."""
    if request.status not in (200, 206):
        return True
    match = RANGE.fullmatch(request.range)
    return bool(request.status == 206 and match and match[2] and
                request.bytes_sent < int(match[2]) + 1 - int(match[1]))


def left_processes(work, port):
    """The processes whose command line names the fleet's work folder, which holds the
    server's files and every run's (TMPDIR of tools/run-qemu), or the server's port: the
    server, QEMU, and the socat of each guest connection. Each as ps shows it."""
    listing = subprocess.run(["ps", "-eo", "pid=,args="], capture_output=True, text=True, check=True).stdout
    marks = [str(work)] + ([f"127.0.0.1:{port}"] if port else [])
    return [line.strip() for line in listing.splitlines()
            if any(mark in line for mark in marks) and "ps -eo" not in line]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO_ROOT / "build" / "firmware",
                        help="the firmware build (CloudServices.connections-N.efi, TestLoader.efi)")
    parser.add_argument("--machines", type=int, default=8, choices=range(1, 17), metavar="N",
                        help="machines at once (1 to 16)")
    parser.add_argument("--connections", type=int, default=4, choices=[2, 4, 8],
                        help="the connections of every other machine's image")
    parser.add_argument("--mib", type=int, default=16, help="the padding of the served ISO, in MiB")
    parser.add_argument("--firmware", help="the firmware generation (tools/run-qemu --firmware)")
    args = parser.parse_args()
    if args.firmware:
        os.environ["CLOUD_E2E_FIRMWARE"] = args.firmware

    work = Path(tempfile.mkdtemp(prefix="bench-fleet-"))
    server = work / "server"
    # Every run's own files (and so its QEMU's command line) in the work folder too.
    (work / "runs").mkdir()
    os.environ["TMPDIR"] = str(work / "runs")
    status, port = 0, None
    try:
        served = work / "served"
        subprocess.run([str(REPO_ROOT / "tools" / "make-recovery-iso"), "--loader", str(args.build / "TestLoader.efi"),
                        "--key", str(DEVELOPMENT_KEY), *firmware_args(), "--padding", str(args.mib * 1048576),
                        str(served)], check=True, stdout=subprocess.DEVNULL)
        size = (served / WIRED_IMAGE).stat().st_size
        print_figure("fleet.bytes", size, "B")
        print_figure("fleet.machines", args.machines, "machines")
        port = int(subprocess.run([str(REPO_ROOT / "tools" / "serve-https"), "start", "--run-dir", str(server),
                                   "--log", str(work / "access.log"), str(served)],
                                  check=True, capture_output=True, text=True).stdout)
        counts = [1 if index % 2 == 0 else args.connections for index in range(args.machines)]
        together = threading.Barrier(args.machines)
        downloads = []
        with ThreadPoolExecutor(max_workers=args.machines) as pool:
            runs = [pool.submit(machine, args.build / f"CloudServices.connections-{count}.efi", port, together)
                    for count in counts]
            for index, (count, result) in enumerate(zip(counts, runs)):
                try:
                    to_loader, started, completed = result.result()
                except (RunError, threading.BrokenBarrierError) as error:
                    print(f"fleet: machine {index} (n{count}) did not recover: {error}", flush=True)
                    together.abort()
                    status = 1
                    continue
                downloads.append((started, completed))
                print_figure(f"fleet.m{index}.n{count}.enter-to-loader", to_loader, "s")
                print_figure(f"fleet.m{index}.n{count}.download", size / 1e6 / (completed - started), "MB/s")
        requests = read_requests(work / "access.log")
        images = [r for r in requests if r.path == "/" + WIRED_IMAGE]
        failures = [r for r in requests if failed(r)]
        for request in failures:
            print(f"fleet: failed request {request}", flush=True)
        if downloads:
            # The machines' span, not nginx's: the guests' connections buffer much of an answer
            # on the host's side, so nginx is done with one long before its guest.
            span = max(end for _, end in downloads) - min(start for start, _ in downloads)
            print_figure("fleet.download-span", span, "s")
            print_figure("fleet.server.throughput", sum(r.bytes_sent for r in images) / 1e6 / span, "MB/s")
        print_figure("fleet.server.image-requests", len(images), "requests")
        print_figure("fleet.server.failed-requests", len(failures), "requests")
        status = status or (1 if failures else 0)
    finally:
        subprocess.run([str(REPO_ROOT / "tools" / "serve-https"), "stop", "--run-dir", str(server)], check=False)
        left = left_processes(work, port)
        for line in left:
            print(f"fleet: left running: {line}", flush=True)
        print_figure("fleet.left-processes", len(left), "processes")
        shutil.rmtree(work, ignore_errors=True)
    return status or (1 if left else 0)


if __name__ == "__main__":
    sys.exit(main())
