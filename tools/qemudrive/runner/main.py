"""The steps of a run of tools/run-qemu: the command line, the checks of what the run needs,
then the machine's parts, QEMU, and the clean-up that every end of the run goes through."""

import os
import shutil
import stat
import subprocess
import tempfile
import time
from pathlib import Path

from ..monitor import MonitorError, links_down
from . import disks, machine, network, processes, serving
from .firmware import firmware_files
from .options import HelpAsked, parse, usage
from .settings import shared_values
from .signals import StopSignals, default_dispositions
from .signing import Installer, check_signing
from .stop import Stop, complain, die, fail, say, write
from .terminal import SavedSettings, check_terminal, on_terminal


def main(argv):
    """The exit status of a run with the command line argv."""
    ensure_standard_input()
    default_dispositions()
    # mtools refuses images whose boot sector looks unusual to it; the firmware's FAT driver
    # writes perfectly good ones that it still complains about.
    os.environ["MTOOLS_SKIP_CHECK"] = "1"
    shared = shared_values()
    try:
        options = parse(argv, shared)
        check_terminal()
        if options.check_terminal_only:
            return 0
        files = check_parts(options)
    except HelpAsked:
        write(1, usage(shared).encode())
        return 0
    except Stop as stop:
        if stop.message:
            complain(stop.message)
        return stop.status
    return Run(options, files, shared).run()


def ensure_standard_input():
    """No standard input at all (closed, as some CI runners leave it): an empty one."""
    try:
        os.fstat(0)
    except OSError:
        os.open(os.devnull, os.O_RDONLY)


# --- what the run needs ---------------------------------------------------------------------

def check_parts(options):
    """The firmware files of the run, once everything it needs is there; ends the run
    (status 2) saying what is missing or what does not go together."""
    check_images(options)
    files = firmware_files(options.firmware)
    if not (os.path.isfile(files.code) and os.path.isfile(files.vars)):
        die(f"no AAVMF firmware at {files.code} / {files.vars} (tools/install-deps installs it)")
    if not shutil.which(qemu()):
        die(f"{qemu()} not found (tools/install-deps installs it)")
    check_server_options(options)
    if options.latency and not options.nics:
        die("--latency needs a network card (--nic or --serve)")
    check_secure_boot(options, files)
    return files


def qemu():
    return os.environ.get("QEMU") or "qemu-system-aarch64"


def check_images(options):
    """The image (or the harness in its place) and, with the maker's firmware part, the
    launcher."""
    if options.harness:
        options.image = os.path.join(os.path.dirname(options.image), options.harness)
        if not os.path.isfile(options.image):
            die(f"no harness at {options.image} (the firmware build makes it next to CloudServices.efi)")
    if not os.path.isfile(options.image):
        die(f"no image at {options.image} (build it with 'make image' or pass --image)")
    if options.maker_firmware:
        options.launcher = options.launcher or os.path.join(os.path.dirname(options.image), "MakerFirmware.efi")
        if not os.path.isfile(options.launcher):
            die(f"no launcher at {options.launcher} (the firmware build makes MakerFirmware.efi; or pass --launcher)")


def check_server_options(options):
    """The server's options only with the server; a card for it (one by default)."""
    if not options.serves:
        if (options.untrusted_server or options.server_log or options.server_error_log or options.has_proxy
                or options.server_extra):
            die("--untrusted-server, --server-log, --server-error-log, --drop-once, --proxy-option and "
                "--server-option need --serve")
        return
    if not shutil.which("socat"):
        die("socat not found (tools/install-deps installs it)")
    if not options.nic_given:
        options.nics = ["up"]
    if not options.nics:
        die("--serve and --http-boot need a network card (--nic)")


def check_secure_boot(options, files):
    """Under --secure-boot its firmware files and the signing key; the files left unsigned
    are in the served folder."""
    if options.secure_boot:
        if not (os.path.isfile(files.secure_code) and os.path.isfile(files.secure_vars)):
            die(f"no Secure Boot firmware at {files.secure_code} / {files.secure_vars} (qemu-efi-aarch64 has it)")
        check_signing(options.firmware)
    elif options.serve_unsigned:
        die("--serve-unsigned needs --secure-boot")
    for keep in options.serve_unsigned:
        if not os.path.isfile(f"{options.serve_dir}/{keep}"):
            die(f"--serve-unsigned: no file {keep} in the served folder")


# --- the run --------------------------------------------------------------------------------

class Run:
    """One run: its work folder, and what it has started and must stop again."""

    def __init__(self, options, files, shared):
        self.options, self.files, self.shared = options, files, shared
        self.work = None
        # QEMU's process, or on a terminal that of tools/terminal-keys, which runs QEMU and
        # ends with it (it passes SIGTERM on).
        self.qemu = None
        # The terminal's settings while tools/terminal-keys has it.
        self.terminal = None
        self.server = None
        self.helpers = processes.Helpers()
        self.disks = []
        # Boot indexes after the boot disk's. The firmware connects only the devices that
        # have one, so every disk the application should see needs it; none of them holds a
        # boot file, so the firmware never boots from them.
        self.next_bootindex = 1

    def run(self):
        """QEMU's exit status, or that of the run's end (see tools/run-qemu --help)."""
        signals = StopSignals()
        status = 1
        try:
            self.work = Path(tempfile.mkdtemp(prefix="run-qemu.", dir=os.environ.get("TMPDIR") or "/tmp"))
            status = self.boot(signals)
        except Stop as stop:
            status = stop.status
            if stop.message and signals.status is None:
                complain(stop.message)
        except Exception as error:  # a failed step: said, and cleaned up after like any end
            complain(f"{type(error).__name__}: {error}")
        # A signal that came before the clean-up is the run's end, though a step failed or QEMU
        # ended meanwhile (a closed terminal's hang-up, or a Ctrl-C, reaches them too).
        if signals.status is not None:
            status = signals.status
        return self.finish(status)

    def boot(self, signals):
        """Makes the machine's parts in the work folder, runs QEMU on them and waits for it:
        its exit status. A signal ends the run at the next step."""
        options = self.options
        installer = Installer(options.secure_boot, options.firmware, self.work)
        self.prepare_boot_folder(installer)
        code_file, vars_template = self.files.for_run(options.secure_boot)
        shutil.copy(vars_template, self.work / "vars.fd")
        signals.check()
        args = machine.base_args(options.cpu, code_file, self.work / "vars.fd", self.work / "boot")
        args += self.attach_disks(signals)
        args += machine.device_args(options)
        guestfwd = ""
        if options.serves:
            port = self.start_server(installer, signals)
            guestfwd = network.guest_forwards(self.shared, port)
            args += machine.trusted_ca_args()
        cards, down = network.card_args(options, guestfwd, self.next_bootindex, self.work, signals, self.helpers)
        own_monitor = self.work / "qmp" if down else None
        args += cards + machine.monitor_args(options.monitor, own_monitor)
        args += machine.console_args(on_terminal()) + options.qemu_extra
        signals.check()
        self.launch(args)
        if down:
            self.start_with_links_down(own_monitor, down)
        return self.wait(signals)

    # --- the parts of the machine ---

    def prepare_boot_folder(self, installer):
        """The boot disk's folder: the image as the removable-media boot file; or the
        launcher in its place, with the image and the launcher's settings beside it."""
        options, boot = self.options, self.work / "boot"
        (boot / "EFI" / "BOOT").mkdir(parents=True)
        boot_file = boot / "EFI" / "BOOT" / "BOOTAA64.EFI"
        if options.maker_firmware:
            install(installer, options.launcher, boot_file)
            if not options.http_boot:
                install(installer, options.image, boot / "CloudServices.efi")
            disks.write_settings(boot / "maker-firmware.txt", "launcher", launcher_settings(options, self.shared))
        else:
            install(installer, options.image, boot_file)
        if options.harness_settings:
            disks.write_settings(boot / "harness.txt", "harness", options.harness_settings)

    def attach_disks(self, signals):
        """The USB stick and the second disk, each a FAT image of its folder."""
        options, args = self.options, []
        if options.usb_dir:
            image = self.make_disk(options.usb_dir, "usb.img", "the USB stick")
            for path in options.usb_read_only:
                if not disks.set_read_only(image, path):
                    die(f"could not make {path} of the USB stick read-only")
            self.disks.append(disks.FatDisk(options.usb_dir, image))
            args += machine.usb_stick_args(image, options.usb_write_protected, self.take_bootindex())
            signals.check()
        if options.disk_dir:
            image = self.make_disk(options.disk_dir, "disk.img", "the disk")
            self.disks.append(disks.FatDisk(options.disk_dir, image))
            args += machine.data_disk_args(image, self.take_bootindex())
            signals.check()
        return args

    def make_disk(self, folder, name, what):
        os.makedirs(folder, exist_ok=True)
        image = str(self.work / name)
        if not disks.make_fat_image(folder, image):
            die(f"could not make {what} from {folder}")
        return image

    def take_bootindex(self):
        self.next_bootindex += 1
        return self.next_bootindex - 1

    def start_server(self, installer, signals):
        """The web server with the folder it serves, and the proxy in front of it when asked
        for: the port the guest's connections go to."""
        options = self.options
        served = serving.served_folder(options, installer, self.work) if options.serve_dir else ""
        if options.http_boot:
            served = serving.http_boot_folder(served, options.image, installer, self.work)
        self.server = serving.Server(self.work / "server")
        port = self.server.start(options, served)
        signals.check()
        if options.has_proxy:
            port = serving.start_drop_proxy(options, port, self.work, signals, self.helpers)
        return port

    # --- QEMU ---

    def launch(self, args):
        """QEMU, on a terminal behind tools/terminal-keys, which turns the terminal's keys
        into those the firmware reads: QEMU on a pseudo-terminal of its own."""
        command = [qemu()]
        if on_terminal():
            self.terminal = SavedSettings()
            command = [*processes.python_tool("terminal-keys"), "--", qemu()]
        self.qemu = subprocess.Popen(command + args)

    def start_with_links_down(self, own_monitor, down):
        """Sets the cards down on the run's own monitor and starts the machine."""
        try:
            links_down(str(own_monitor), down, alive=lambda: self.qemu.poll() is None)
        except MonitorError as error:
            say(str(error))
            fail(3, f"could not set {' '.join(down)} down on QEMU's monitor")

    def wait(self, signals):
        """QEMU's exit status once it ends, 124 when the timeout stopped it."""
        timeout = self.options.timeout
        deadline = time.monotonic() + float(timeout) if timeout else None
        while self.qemu.poll() is None:
            signals.check()
            if deadline is not None and time.monotonic() >= deadline:
                complain(f"stopping QEMU after the timeout of {timeout} s")
                self.stop_qemu()
                return 124
            time.sleep(0.05)
        status = processes.exit_status(self.qemu)
        self.qemu = None
        return status

    def stop_qemu(self):
        processes.stop(self.qemu)
        self.qemu = None

    # --- the end ---

    def finish(self, status):
        """Stops what the run started, puts the terminal back, copies the stick and the disk
        back into their folders (status 125 when that failed on an otherwise good run) and
        removes the work folder; the status the run ends with."""
        steps = [self.stop_qemu if self.qemu else None,
                 self.terminal.restore if self.terminal else None,
                 self.server.stop if self.server else None,
                 self.helpers.end_all]
        for step in filter(None, steps):
            attempt(step)
        for disk in self.disks:
            if not attempt(lambda: disk.copy_back(self.work)) and status == 0:
                status = 125
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
        attempt(self.remove_monitor_socket)
        return status

    def remove_monitor_socket(self):
        monitor = self.options.monitor
        if monitor and os.path.exists(monitor) and stat.S_ISSOCK(os.stat(monitor).st_mode):
            os.unlink(monitor)


def attempt(step):
    """step's result; a step of the clean-up that fails says so and leaves the others to run."""
    try:
        return step()
    except Exception as error:
        complain(f"{type(error).__name__}: {error}")
        return None


def install(installer, source, target):
    if not installer.install(source, target):
        fail(4)


def launcher_settings(options, shared):
    """The lines of the launcher's settings file (\\maker-firmware.txt)."""
    lines = []
    if options.prior_boot:
        lines.append(f"prior-boot={options.prior_boot}")
    if options.language:
        lines.append(f"platform-lang={options.language}")
    if options.http_boot:
        lines.append(f"boot-uri=https://{shared.guest_download_address}/CloudServices.efi")
    return lines
