#!/usr/bin/env python3
"""The cloud recovery on the emulated PC, from Enter to the start of the loader inside the
downloaded image, against the firmware's HTTP client fetching the same bytes alone
(bench/http-reference): what the recovery adds to the download (the signature's download, the
check of the image, the RAM disk and the boot) and how long the machine waits after the image's
last byte.

    bench/e2e/bench_recovery.py [--build DIR] [--baseline-build DIR] [--rounds N] [--mib N]
                                [--firmware GEN] [--latency MS]

On a plain machine (the Ethernet recovery is the first entry) with no log stick, timed on the
serial console: "enter-to-loader" from the Enter key to the loader's "TEST-LOADER started"
line; "network-to-loader" from the signature's "Download Started at" row (the network is up,
so the DHCP time is left out) to the loader; "last-byte-to-loader" from the image's "Download
Completed at" row to the loader; "image-download" from the image's "Download Started at" row
to its "Download Completed at" row. The reference client's span is its request line to its
result line, the same ISO served at the path it fetches. The runs of a round go side by side,
each on a QEMU and a server of its own; "to-reference" is the median of each round's
network-to-loader over the reference's download (figures recovery-run.*). With
--baseline-build the recovery of that firmware build runs in each round too (figures
recovery-run.baseline.*), so that a change is measured before and after on the same load.
With --latency every run (the reference's too) goes over a link of that added round trip
(tools/run-qemu --latency), where the download waits on the link rather than on the processor.

With --connections N... the benchmark measures the image's download over several connections
instead: for each round trip of --latencies (default 0 25 50 ms; 0 is the relay without a
delay) and each round, the recoveries of the images built with each N
(CloudServices.connections-N.efi of the build) and the reference client on its one connection
run side by side; figures recovery-connections.rtt-<MS>ms.n<N>.download (MB/s over the image's
"Download Started at" to "Download Completed at" rows), .reference (MB/s), and the medians of
each round's ratios n<N>.to-reference and n<N>.to-n1, n<N>.last-byte-to-loader (s: what the
hash left after the last byte, the signature check and the boot of the loader), with the
spreads over the rounds and the machine's load (the one-minute average at each round's end).
Prints FIGURE lines; fails only when a run fails.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from bench_download import measure_reference, REFERENCE_VARIANTS  # noqa: E402
from figures import REPO_ROOT, RunError, console_time, print_figure  # noqa: E402
from qemu_run import ENTER, QemuRun, firmware_args  # noqa: E402
from recovery_run import DEVELOPMENT_KEY, LOADER_STARTED, WIRED_IMAGE  # noqa: E402
from served_run import MENU_KEYS  # noqa: E402
from test_download import ENTRIES, VDI  # noqa: E402

RUN_TIMEOUT = 900
FIRST_SCREEN_TIMEOUT = 90
RECOVERY_TIMEOUT = 600


def measure_recovery(image, served, latency=None):
    """(enter-to-loader, network-to-loader, last-byte-to-loader, image-download) in seconds."""
    with QemuRun(image, serve=served, timeout=RUN_TIMEOUT, latency=latency) as run:
        run.wait_for(MENU_KEYS, FIRST_SCREEN_TIMEOUT)
        entered = time.monotonic()
        run.send_keys(ENTER)
        run.wait_for(LOADER_STARTED, RECOVERY_TIMEOUT)
        network, after = console_time(run, b"Download Started at")
        image_started, _ = console_time(run, b"Download Started at", after)
        loader_at = run.raw.find(b"TEST-LOADER started from")
        last_byte_at = run.raw.rfind(b"Download Completed at", 0, loader_at)
        if last_byte_at < 0:
            raise RunError(f"no completed download before the loader{run.context()}")
        loader, last_byte = run.arrival(loader_at), run.arrival(last_byte_at)
    return loader - entered, loader - network, loader - last_byte, last_byte - image_started


def side_by_side(jobs):
    """Runs the jobs ({name: function}) at once; {name: result}."""
    with ThreadPoolExecutor(max_workers=len(jobs)) as pool:
        results = {name: pool.submit(job) for name, job in jobs.items()}
        return {name: result.result() for name, result in results.items()}


def print_spread(name, values, unit):
    """The median of values and, of more than one, their spread (largest less smallest)."""
    print_figure(name, statistics.median(values), unit)
    if len(values) > 1:
        print_figure(f"{name}.spread", max(values) - min(values), unit)


def measure_connections(build, served, size, connections, latencies, rounds):
    """The image's download over each number of connections against the reference client, at
    each added round trip (figures recovery-connections.*)."""
    print_figure("recovery-connections.rounds", rounds, "rounds")
    for latency in latencies:
        prefix = f"recovery-connections.rtt-{latency:g}ms."
        speeds, loads = {}, []
        for _ in range(rounds):
            jobs = {"reference": lambda: measure_reference(build, served, *REFERENCE_VARIANTS["reference"],
                                                           latency=latency)[0]}
            for count in connections:
                image = build / f"CloudServices.connections-{count}.efi"
                jobs[f"n{count}"] = lambda image=image: measure_recovery(image, served, latency)
            measured = side_by_side(jobs)
            loads.append(os.getloadavg()[0])
            for name in [name for name in measured if name != "reference"]:
                _, _, last_byte, image_download = measured[name]
                speeds.setdefault(f"{name}.last-byte-to-loader", []).append(last_byte)
                measured[name] = size / 1e6 / image_download
            for name, speed in measured.items():
                speeds.setdefault(name, []).append(speed)
                if name != "reference":
                    speeds.setdefault(f"{name}.to-reference", []).append(speed / measured["reference"])
                    if "n1" in measured:
                        speeds.setdefault(f"{name}.to-n1", []).append(speed / measured["n1"])
        speeds.pop("n1.to-n1", None)
        for name, values in speeds.items():
            if ".to-" in name:
                print_spread(prefix + name, values, "x")
            elif name.endswith(".last-byte-to-loader"):
                print_spread(prefix + name, values, "s")
            else:
                print_spread(prefix + (name if name == "reference" else f"{name}.download"), values, "MB/s")
        print_spread(prefix + "load", loads, "load")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO_ROOT / "build" / "firmware",
                        help="the firmware build (CloudServices.efi, TestLoader.efi, HttpReference.efi)")
    parser.add_argument("--baseline-build", type=Path, help="another firmware build whose recovery runs beside")
    parser.add_argument("--rounds", type=int, default=3, help="rounds, each round's runs side by side")
    parser.add_argument("--mib", type=int, default=64, help="the padding of the served ISO, in MiB")
    parser.add_argument("--firmware", help="the firmware generation (tools/run-qemu --firmware)")
    parser.add_argument("--latency", type=int, help="added round trip of every run, in milliseconds")
    parser.add_argument("--connections", type=int, nargs="+", metavar="N",
                        help="measure the image's download with the images of these numbers of connections")
    parser.add_argument("--latencies", type=float, nargs="+", default=[0, 25, 50], metavar="MS",
                        help="with --connections: the added round trips to measure at")
    args = parser.parse_args()
    if args.firmware:
        os.environ["CLOUD_E2E_FIRMWARE"] = args.firmware

    work = Path(tempfile.mkdtemp(prefix="bench-recovery-"))
    try:
        served = work / "served"
        subprocess.run([str(REPO_ROOT / "tools" / "make-recovery-iso"), "--loader", str(args.build / "TestLoader.efi"),
                        "--key", str(DEVELOPMENT_KEY), *firmware_args(), "--padding", str(args.mib * 1048576),
                        str(served)], check=True, stdout=subprocess.DEVNULL)
        image = served / WIRED_IMAGE
        reference_target = served / ENTRIES[VDI][1]
        reference_target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(image, reference_target)
        size = image.stat().st_size
        if args.connections:
            print_figure("recovery-connections.bytes", size, "B")
            measure_connections(args.build, served, size, args.connections, args.latencies, args.rounds)
            return
        print_figure("recovery-run.bytes", size, "B")

        jobs = {"recovery": lambda: measure_recovery(args.build / "CloudServices.efi", served, args.latency),
                "reference": lambda: measure_reference(args.build, served, *REFERENCE_VARIANTS["reference"],
                                                       latency=args.latency)}
        if args.baseline_build:
            jobs["baseline"] = lambda: measure_recovery(args.baseline_build / "CloudServices.efi", served,
                                                        args.latency)
        figures = {}
        for _ in range(args.rounds):
            measured = side_by_side(jobs)
            reference = size / 1e6 / measured["reference"][0]  # its seconds, from its console MB/s
            figures.setdefault("reference.download", []).append(reference)
            for name in ("recovery", "baseline"):
                if name not in measured:
                    continue
                enter, network, last_byte, image_download = measured[name]
                label = "" if name == "recovery" else f"{name}."
                figures.setdefault(f"{label}enter-to-loader", []).append(enter)
                figures.setdefault(f"{label}network-to-loader", []).append(network)
                figures.setdefault(f"{label}last-byte-to-loader", []).append(last_byte)
                figures.setdefault(f"{label}image-download", []).append(image_download)
                figures.setdefault(f"{label}to-reference", []).append(network / reference)
        for name, values in figures.items():
            print_spread(f"recovery-run.{name}", values, "x" if name.endswith("to-reference") else "s")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
