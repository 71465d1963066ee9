"""python3 -m qemudrive.runner [OPTION...] [-- QEMU-ARG...], as tools/run-qemu runs it."""

import os
import sys

from .main import main

status = main(sys.argv[1:])
# No flush at exit that could fail on a terminal that has gone (the messages are written
# straight to their file descriptors): the status stays the run's.
os._exit(status)
