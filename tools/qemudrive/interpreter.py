"""Which python3 runs the programs that read the screen: Debian's /usr/bin/python3, for which
Debian's python3-pyte (and python3-pil) are installed, rather than a python3 that a version
manager may have put first on PATH."""

import os
import sys

DEBIAN_PYTHON = "/usr/bin/python3"

# Set in the environment of a program that this module has started again, so that it is
# started again once at most.
RERUN_VARIABLE = "CLOUD_E2E_RERUN"


def chosen_python():
    """Debian's python3 when there is one, else this one."""
    if os.access(DEBIAN_PYTHON, os.X_OK):
        return DEBIAN_PYTHON
    return sys.executable


def import_pyte():
    """pyte, from this interpreter or, by running the program again, from Debian's."""
    try:
        import pyte
        return pyte
    except ImportError:
        pass
    here = os.path.realpath(sys.executable or "")
    argv = getattr(sys, "orig_argv", None) or [sys.executable] + sys.argv
    rerun = (os.environ.get(RERUN_VARIABLE) != "1" and here != os.path.realpath(DEBIAN_PYTHON)
             and os.access(DEBIAN_PYTHON, os.X_OK) and len(argv) > 1 and argv[1] != "-c")
    if rerun:
        os.environ[RERUN_VARIABLE] = "1"
        sys.stdout.flush()
        sys.stderr.flush()
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + argv[1:])
    raise ImportError(f"the end-to-end tests need pyte, Debian's python3-pyte for {DEBIAN_PYTHON} "
                      f"(tools/install-deps installs it); {sys.executable} has none")

