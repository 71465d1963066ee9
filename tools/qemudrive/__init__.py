"""Drives the emulated PC: tools/run-qemu, its serial console and its QMP monitor.

    keys         the keys as the firmware's serial terminal reads them, and the translator
                 of a real terminal's keys into those (tools/terminal-keys)
    screen       the console as the terminal shows it: text, cells and their colours
    tripwire     the texts of a firmware crash (an exception dump, an ASSERT line)
    monitor      a client of QEMU's QMP monitor (tests, and tools/run-qemu's cards without a link)
    interpreter  which python3 runs the programs that need Debian's packages
    driver       one run of tools/run-qemu, read and typed at as a user would (QemuRun)
    runner       tools/run-qemu itself: the command line, the machine's parts, QEMU, the clean-up

The programs of tools/, tests/e2e and bench/e2e put tools/ first on sys.path and import it.
"""
