"""Which python3 runs the programs that read the screen: the one of tools/pick-python, the
repository's one rule (Debian's /usr/bin/python3, for which Debian's python3-pyte and
python3-pil are installed, rather than a python3 that a version manager may have put first
on PATH)."""

import os
import subprocess
import sys
from pathlib import Path

PICK_PYTHON = Path(__file__).resolve().parents[1] / "pick-python"

# Set in the environment of a program that this module has started again, so that it is
# started again once at most.
RERUN_VARIABLE = "CLOUD_E2E_RERUN"


def chosen_python():
    """tools/pick-python's python3; this one when that names none."""
    picked = subprocess.run([str(PICK_PYTHON)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return picked.stdout.strip() if picked.returncode == 0 else sys.executable


def import_pyte():
    """pyte, from this interpreter or, by running the program again, from the chosen one."""
    try:
        import pyte
        return pyte
    except ImportError:
        pass
    chosen = chosen_python()
    here = os.path.realpath(sys.executable or "")
    argv = getattr(sys, "orig_argv", None) or [sys.executable] + sys.argv
    rerun = (os.environ.get(RERUN_VARIABLE) != "1" and here != os.path.realpath(chosen)
             and len(argv) > 1 and argv[1] != "-c")
    if rerun:
        os.environ[RERUN_VARIABLE] = "1"
        sys.stdout.flush()
        sys.stderr.flush()
        os.execv(chosen, [chosen] + argv[1:])
    raise ImportError(f"the end-to-end tests need pyte, Debian's python3-pyte for {chosen} "
                      f"(tools/install-deps installs it); {sys.executable} has none")
