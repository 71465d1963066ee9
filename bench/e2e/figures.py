"""What the benchmarks on the emulated PC share: the QEMU driver (tools/qemudrive) and the
texts of the end-to-end scenarios (tests/e2e), the figure lines that bench/run-bench gathers,
    FIGURE <name> <value> <unit>
and the time between two texts on the serial console, from when their bytes came."""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path[:0] = [str(ROOT / "tools"), str(ROOT / "tests" / "e2e")]
# (runs the script again with Debian's python3 when pyte is missing)
from qemudrive.driver import REPO_ROOT, RunError  # noqa: E402,F401


def print_figure(name, value, unit):
    print(f"FIGURE {name} {value:.3f} {unit}", flush=True)


def console_time(run, marker, start=0):
    """(when, end) for the first marker (bytes) in the run's console at or after offset start:
    the time its first byte came, and the offset after it. Raises RunError when it is not there."""
    raw = run.raw
    at = raw.find(marker, start)
    if at < 0:
        raise RunError(f"the console holds no {marker!r}{run.context()}")
    return run.arrival(at), at + len(marker)
