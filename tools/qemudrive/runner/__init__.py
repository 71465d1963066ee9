"""tools/run-qemu: boots a firmware image on the emulated PC (see tools/run-qemu --help).
The script itself only has tools/pick-python's interpreter run main.main.

    main        the steps of a run, from the command line to QEMU's exit status
    options     the command line (usage.txt is --help's text)
    settings    the repository's tools, the values shared with its shell scripts, the CPU
    stop        the exit statuses and messages of a run that ends early
    signals     SIGINT, SIGTERM and SIGHUP, caught so that the clean-up always runs whole
    processes   the helper programs a run starts and stops
    terminal    the terminal's size check and its settings, restored at the end
    firmware    the firmware generation's files
    signing     the Secure Boot signing of the run's EFI programs
    disks       the boot disk's folder, the FAT images of --usb and --disk and their copy-back
    serving     the test web server, its proxy and the folders it serves
    network     the network cards and the relays of --latency
    machine     QEMU's command line
"""
