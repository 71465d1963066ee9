"""QEMU's command line for the emulated PC: the virt machine with AAVMF, its disks, devices,
monitors and serial console."""

from .settings import ROOT

# The firmware's trusted certificates for HTTPS (the test CA of tools/make-test-tls). QEMU
# warns that the name lacks "opt/": it is the one the firmware reads.
TEST_CA_LIST = ROOT / "build" / "test-tls" / "cacerts.esl"


def qemu_value(value):
    """value inside one of QEMU's options, which takes a doubled comma for a comma."""
    return str(value).replace(",", ",,")


def base_args(cpu, code_file, vars_file, boot_folder):
    """The machine with its firmware and its boot disk: QEMU's folder drive."""
    return [
        "-machine", "virt", "-cpu", cpu, "-m", "2048", "-smp", "1",
        "-nodefaults", "-display", "none", "-no-reboot",
        "-boot", "menu=on,splash-time=0",
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={qemu_value(code_file)}",
        "-drive", f"if=pflash,format=raw,unit=1,file={qemu_value(vars_file)}",
        "-drive", f"if=none,id=bootdisk,format=raw,file=fat:rw:{qemu_value(boot_folder)}",
        "-device", "virtio-blk-pci,drive=bootdisk,bootindex=0",
    ]


def usb_stick_args(image, write_protected, bootindex):
    drive = f"if=none,id=usbstick,format=raw,file={qemu_value(image)}"
    if write_protected:
        drive += ",readonly=on"
    return ["-device", "qemu-xhci,id=xhci", "-drive", drive,
            "-device", f"usb-storage,bus=xhci.0,drive=usbstick,removable=on,bootindex={bootindex}"]


def data_disk_args(image, bootindex):
    return ["-drive", f"if=none,id=datadisk,format=raw,file={qemu_value(image)}",
            "-device", f"virtio-blk-pci,drive=datadisk,bootindex={bootindex}"]


def device_args(options):
    """The graphics device and the SMBIOS BIOS version, when asked for."""
    args = []
    if options.graphics:
        args += ["-device", options.graphics]
    if options.bios_version:
        args += ["-smbios", f"type=0,version={qemu_value(options.bios_version)}"]
    return args


def trusted_ca_args():
    return ["-fw_cfg", f"name=etc/edk2/https/cacerts,file={qemu_value(TEST_CA_LIST)}"]


def monitor_args(monitor, own_monitor):
    """The caller's QMP monitor (--monitor), and a run's own (own_monitor, a path or None)
    that sets cards down before the machine starts (QEMU has no option for a card without a
    link): the machine then starts paused (-S) and goes on once they are down."""
    args = []
    if monitor:
        args += ["-qmp", f"unix:{qemu_value(monitor)},server=on,wait=off"]
    if own_monitor:
        args += ["-qmp", f"unix:{qemu_value(own_monitor)},server=on,wait=off", "-S"]
    return args


def console_args(on_terminal):
    """The serial console on standard input and output. On a terminal it shares them with
    the monitor (Ctrl-A X quits); otherwise it gets every byte of standard input.
    signal=off: Ctrl-C is a key for the firmware, not the end of QEMU."""
    if on_terminal:
        return ["-chardev", "stdio,id=console,mux=on,signal=off", "-serial", "chardev:console",
                "-mon", "chardev=console"]
    return ["-chardev", "stdio,id=console,signal=off", "-serial", "chardev:console"]
