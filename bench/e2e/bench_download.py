#!/usr/bin/env python3
"""Download throughput on the emulated PC: the same 64 MiB file over HTTPS from the same
server in the same QEMU, fetched by the application's downloader (menu option 2, the VDI
entry, serving the test application with 64 MiB of ballast, TestAppBench.efi) and by the
firmware's HTTP client alone (bench/http-reference, HttpReference.efi), first back to back and
then with one of the downloader's habits added at a time, to show what each costs.

    bench/e2e/bench_download.py [--build DIR] [--baseline-build DIR] [--rounds N] [--only NAME...]
                                [--firmware GEN] [--pairs N] [--latencies MS...] [--latency-pairs N]

The downloader is timed on the serial console, from its "Download Started at" row to its
"Download Completed at" row; the reference client from its request line to its result line
(and by its own timer counter). Both spans hold the request, the first answer and the body.
The runs of a round go side by side, each on a QEMU and a server of its own, so that they share
the machine's load of the moment; ".to-reference" figures are the medians of each round's
ratio to the back-to-back client, and the counts (responses, polls) medians over the rounds.
With --baseline-build, the downloader of another firmware build (say that of the branch a change
starts from) runs in each round as well, on the same served file: "downloader.baseline" and the
medians of the ratio "downloader.to-baseline" put the figures before and after a change side by
side.

The headline, the downloader against the back-to-back client (download.paired.downloader.to-reference),
comes from --pairs side-by-side pairs of their own (default 20, PAIRS_AT_ONCE at a time): the
median of the pairs' ratios, with a 95% interval of that median by the bootstrap's percentile
method (BOOTSTRAP_RESAMPLES resamples of the pairs, a fixed seed), as .low and .high.

Then the long links: for each round trip of --latencies (default 0 25 50 ms, tools/run-qemu
--latency, the frames through a delaying relay; 0 is the relay without a delay) --latency-pairs
pairs side by side at once (default 5), figures download.rtt-<MS>ms.downloader and .reference
(medians, MB/s) and .to-reference. The firmware's receive window bounds one connection at
about 65,535 bytes a round trip.

Prints FIGURE lines (MB/s are 10^6 bytes a second); fails only when a run fails.
"""

import argparse
import os
import random
import re
import shutil
import statistics
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from figures import REPO_ROOT, RunError, console_time, print_figure  # noqa: E402
from qemu_run import DOWN, ENTER, QemuRun  # noqa: E402
from served_run import BIOS_VERSION, MENU_KEYS, PRIOR_BOOT  # noqa: E402
from test_download import ENTRIES, VDI, app_line  # noqa: E402

RUN_TIMEOUT = 600
FIRST_SCREEN_TIMEOUT = 90
DOWNLOAD_TIMEOUT = 400

# The reference client's variants: its settings file's lines (bench/http-reference), and
# whether the maker's firmware part starts it, as it starts the application here.
REFERENCE_VARIANTS = {
    "reference": ([], False),
    # The wait loop's turn: a Stall of 80 us and a clock reading after every Poll.
    "reference.stall80-clock": (["stall=80", "clock=yes"], False),
    # The receive buffer: each piece copied out of it; then also zeroed before every call, whole
    # or what the last piece wrote (as the downloader does).
    "reference.copy": (["copy=yes"], False),
    "reference.copy-zero": (["copy=yes", "zero=yes"], False),
    "reference.copy-zero-used": (["copy=yes", "zero=used"], False),
    # The wait's clock baseline and the F6 check, once a call.
    "reference.baseline-key": (["baseline=yes", "key=yes"], False),
    # The status dialog and its progress row.
    "reference.draw": (["draw=yes"], False),
    "reference.launcher": ([], True),
    # Everything the downloader does for a piece, on the machine it runs on.
    "reference.as-downloader": (["copy=yes", "zero=used", "baseline=yes", "key=yes", "stall=80", "clock=yes",
                                 "draw=yes"], True),
}
PAIRS_AT_ONCE = 4
BOOTSTRAP_RESAMPLES = 10000
REFERENCE_RESULT = re.compile(rb"HTTP reference: (?:bytes \[(\d+)\] microseconds \[(\d+)\] responses \[(\d+)\] "
                              rb"polls \[(\d+)\] status \[(\d+)\]|failed[^\r\n]*)")


def megabytes_per_second(size, seconds):
    return size / 1e6 / seconds


def measure_downloader(build, served, size, usb=None, latency=None):
    """The application's download of the VDI entry; MB/s between its start and completion rows."""
    with QemuRun(build / "CloudServices.efi", usb=usb, bios_version=BIOS_VERSION, prior_boot=PRIOR_BOOT,
                 serve=served, timeout=RUN_TIMEOUT, latency=latency) as run:
        run.wait_for(MENU_KEYS, FIRST_SCREEN_TIMEOUT)
        run.send_keys(*[DOWN] * ENTRIES[VDI][0], ENTER)
        run.wait_for("Download Completed at", DOWNLOAD_TIMEOUT)
        started, after = console_time(run, b"Download Started at")
        completed, _ = console_time(run, b"Download Completed at", after)
        run.wait_for(app_line("success", VDI), DOWNLOAD_TIMEOUT)
    return megabytes_per_second(size, completed - started)


def measure_reference(build, served, settings, launched, latency=None):
    """The reference client with its settings, started by the maker's firmware part when
    launched: (MB/s on the console, MB/s by its counter, responses, polls)."""
    machine = dict(bios_version=BIOS_VERSION, prior_boot=PRIOR_BOOT) if launched else {}
    with QemuRun(build / "HttpReference.efi", serve=served, harness_settings=settings, timeout=RUN_TIMEOUT,
                 latency=latency, **machine) as run:
        run.wait_for(re.compile(r"HTTP reference: (bytes|failed)"), FIRST_SCREEN_TIMEOUT + DOWNLOAD_TIMEOUT)
        run.wait_for("\n", 10)
        result = REFERENCE_RESULT.search(run.raw)
        if result is None or result.group(1) is None:
            raise RunError(f"the reference client failed{run.context()}")
        started, after = console_time(run, b"HTTP reference: request")
        ended, _ = console_time(run, b"HTTP reference: bytes", after)
    size, microseconds, responses, polls = (int(result.group(n)) for n in range(1, 5))
    return (megabytes_per_second(size, ended - started), megabytes_per_second(size, microseconds / 1e6),
            responses, polls)


def measure_downloader_with_log(build, served, size, usb):
    """The downloader with the log stick: MB/s, and its Response calls from the log."""
    (usb / "MorvexLog").mkdir(parents=True)
    speed = measure_downloader(build, served, size, usb)
    trips = re.search(r"RoundTrips\[(\d+)\]", (usb / "MorvexLog" / "boot.log").read_text(encoding="latin-1"))
    return speed, {"downloader.responses": (int(trips.group(1)) + 1, "calls")} if trips else {}


def measure_variant(build, served, name, variant):
    """A reference variant: MB/s on the console; its counter's figure and its calls apart."""
    console, counter, responses, polls = measure_reference(build, served, *variant)
    return console, {f"{name}.by-counter": (counter, "MB/s"), f"{name}.responses": (responses, "calls"),
                     f"{name}.polls-per-response": (polls / responses, "polls")}


def measure_pairs(build, served, size, count, at_once, latency=None):
    """count pairs of the downloader and the back-to-back client, the two of a pair side by side
    and at_once pairs at a time: [(downloader MB/s, reference MB/s)]."""
    def pair(_):
        with ThreadPoolExecutor(max_workers=2) as both:
            downloader = both.submit(measure_downloader, build, served, size, latency=latency)
            reference = both.submit(measure_reference, build, served, [], False, latency=latency)
            return downloader.result(), reference.result()[0]
    with ThreadPoolExecutor(max_workers=at_once) as pool:
        return list(pool.map(pair, range(count)))


def median_interval(values, resamples=BOOTSTRAP_RESAMPLES, seed=1):
    """(median, low, high): the median and its 95% bootstrap percentile interval."""
    draw = random.Random(seed)
    medians = sorted(statistics.median(draw.choices(values, k=len(values))) for _ in range(resamples))
    return statistics.median(values), medians[int(0.025 * resamples)], medians[int(0.975 * resamples) - 1]


def print_pairs(prefix, pairs):
    """The figures of measure_pairs' pairs under prefix: each side's median and the ratio's."""
    print_figure(f"{prefix}downloader", statistics.median(d for d, _ in pairs), "MB/s")
    print_figure(f"{prefix}reference", statistics.median(r for _, r in pairs), "MB/s")
    median, low, high = median_interval([d / r for d, r in pairs])
    print_figure(f"{prefix}downloader.to-reference", median, "x")
    if len(pairs) > 1:
        print_figure(f"{prefix}downloader.to-reference.low", low, "x")
        print_figure(f"{prefix}downloader.to-reference.high", high, "x")
    print_figure(f"{prefix}pairs", len(pairs), "pairs")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO_ROOT / "build" / "firmware",
                        help="the firmware build (CloudServices.efi, TestAppBench.efi, HttpReference.efi)")
    parser.add_argument("--baseline-build", type=Path,
                        help="another firmware build whose downloader (CloudServices.efi) runs beside this one's")
    parser.add_argument("--only", nargs="*",
                        help="measure only these (downloader, downloader.baseline, downloader.usb, reference...)")
    parser.add_argument("--rounds", type=int, default=5,
                        help="rounds of the runs, each round's side by side; the figures are the medians")
    parser.add_argument("--firmware", help="the firmware generation (tools/run-qemu --firmware)")
    parser.add_argument("--pairs", type=int, default=20,
                        help="side-by-side pairs of the downloader and the back-to-back client for their ratio")
    parser.add_argument("--latencies", type=float, nargs="*", default=[0, 25, 50], metavar="MS",
                        help="added round trips to measure both at (tools/run-qemu --latency)")
    parser.add_argument("--latency-pairs", type=int, default=5, help="the pairs at each added round trip")
    args = parser.parse_args()
    if args.firmware:
        os.environ["CLOUD_E2E_FIRMWARE"] = args.firmware
    wanted = lambda name: not args.only or name in args.only  # noqa: E731

    work = Path(tempfile.mkdtemp(prefix="bench-download-"))
    try:
        served = work / "served"
        target = served / ENTRIES[VDI][1]
        target.parent.mkdir(parents=True)
        shutil.copy(args.build / "TestAppBench.efi", target)
        size = target.stat().st_size
        print_figure("download.bytes", size, "B")
        jobs = {}
        if wanted("downloader"):
            jobs["downloader"] = lambda n: (measure_downloader(args.build, served, size), {})
        if args.baseline_build and wanted("downloader.baseline"):
            jobs["downloader.baseline"] = lambda n: (measure_downloader(args.baseline_build, served, size), {})
        if wanted("downloader.usb"):
            jobs["downloader.usb"] = lambda n: measure_downloader_with_log(args.build, served, size, work / f"usb-{n}")
        for name, variant in REFERENCE_VARIANTS.items():
            if wanted(name):
                jobs[name] = lambda n, name=name, variant=variant: measure_variant(args.build, served, name, variant)
        speeds, counts = {}, {}
        # The pairs give the downloader's ratio; the rounds that of every other variant.
        paired = args.pairs > 0 and wanted("downloader") and wanted("reference")
        for round_number in range(args.rounds):
            # A round's runs side by side, so that they share whatever else the machine does then.
            with ThreadPoolExecutor(max_workers=len(jobs)) as pool:
                results = {name: pool.submit(job, round_number) for name, job in jobs.items()}
                measured = {name: result.result() for name, result in results.items()}
            for name, (speed, extra) in measured.items():
                speeds.setdefault(name, []).append(speed)
                for count, (value, unit) in extra.items():
                    counts.setdefault(count, (unit, []))[1].append(value)
                if "reference" in measured and name != "reference" and not (paired and name == "downloader"):
                    speeds.setdefault(f"{name}.to-reference", []).append(speed / measured["reference"][0])
            if "downloader" in measured and "downloader.baseline" in measured:
                speeds.setdefault("downloader.to-baseline", []).append(
                    measured["downloader"][0] / measured["downloader.baseline"][0])
        for name, values in speeds.items():
            unit = "x" if name.endswith((".to-reference", ".to-baseline")) else "MB/s"
            print_figure(f"download.{name}", statistics.median(values), unit)
            if len(values) > 1:
                print_figure(f"download.{name}.spread", max(values) - min(values), unit)
        for name, (unit, values) in counts.items():
            print_figure(f"download.{name}", statistics.median(values), unit)
        if paired:
            pairs = measure_pairs(args.build, served, size, args.pairs, PAIRS_AT_ONCE)
            print_pairs("download.paired.", pairs)
        for latency in args.latencies if wanted("downloader") and wanted("reference") else []:
            pairs = measure_pairs(args.build, served, size, args.latency_pairs, args.latency_pairs, latency)
            print_pairs(f"download.rtt-{latency:g}ms.", pairs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
