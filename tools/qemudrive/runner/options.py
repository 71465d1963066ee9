"""tools/run-qemu's command line: every option also as --option=VALUE, -- and QEMU's
arguments after it; --help's text is usage.txt."""

import os
import re
import string
from dataclasses import dataclass, field
from pathlib import Path

from .settings import DEFAULT_CPU, DEFAULT_IMAGE
from .stop import die


@dataclass
class Options:
    firmware: str
    cpu: str = DEFAULT_CPU
    image: str = str(DEFAULT_IMAGE)
    usb_dir: str = ""
    usb_read_only: list = field(default_factory=list)
    usb_write_protected: bool = False
    disk_dir: str = ""
    bios_version: str = ""
    maker_firmware: bool = False
    prior_boot: str = ""
    language: str = ""
    launcher: str = ""
    http_boot: bool = False
    # The cards, one word each (up, down, nodhcp); nic_given: --nic was given.
    nics: list = field(default_factory=list)
    nic_given: bool = False
    latency: str = ""
    monitor: str = ""
    # QEMU's graphics device (--graphics), none by default.
    graphics: str = ""
    harness: str = ""
    harness_settings: list = field(default_factory=list)
    serve_dir: str = ""
    untrusted_server: bool = False
    server_log: str = ""
    server_error_log: str = ""
    drop_once: str = ""
    proxy_options: list = field(default_factory=list)
    server_extra: list = field(default_factory=list)
    secure_boot: bool = False
    serve_unsigned: list = field(default_factory=list)
    timeout: str = ""
    check_terminal_only: bool = False
    qemu_extra: list = field(default_factory=list)

    @property
    def serves(self):
        """Whether the run has the web server."""
        return bool(self.serve_dir or self.http_boot)

    @property
    def has_proxy(self):
        return bool(self.drop_once or self.proxy_options)


class HelpAsked(Exception):
    """-h or --help: the text, and nothing else happens."""


def usage(shared):
    text = (Path(__file__).parent / "usage.txt").read_text()
    return string.Template(text).substitute(
        DEFAULT_FIRMWARE=shared.default_firmware, DEFAULT_CPU=DEFAULT_CPU,
        GUEST_DOWNLOAD_ADDRESS=shared.guest_download_address,
        GUEST_SERVICE_ADDRESS=shared.guest_service_address)


def matches(pattern, value):
    return re.fullmatch(pattern, value) is not None


def relative_inside(value):
    """A path that stays inside its folder: not empty, not absolute, no '..'."""
    return value != "" and not value.startswith("/") and ".." not in value


# --- the options without a value ------------------------------------------------------------

def set_http_boot(options):
    options.http_boot = True
    options.maker_firmware = True


FLAGS = {
    "--usb-write-protected": lambda options: setattr(options, "usb_write_protected", True),
    "--check-terminal": lambda options: setattr(options, "check_terminal_only", True),
    "--maker-firmware": lambda options: setattr(options, "maker_firmware", True),
    "--untrusted-server": lambda options: setattr(options, "untrusted_server", True),
    "--secure-boot": lambda options: setattr(options, "secure_boot", True),
    "--http-boot": set_http_boot,
}


# --- the options with a value, each checked as it comes --------------------------------------

def set_firmware(options, value, shared):
    if value not in shared.firmware_generations:
        die(f"--firmware needs one of {' '.join(shared.firmware_generations)}, not '{value}'")
    options.firmware = value


def set_cpu(options, value, shared):
    if not matches(r"[A-Za-z0-9_.=,-]+", value):
        die(f"--cpu needs a QEMU CPU model such as cortex-a57, not '{value}'")
    options.cpu = value


GRAPHICS_DEVICES = {"ramfb": "ramfb", "virtio-gpu": "virtio-gpu-pci"}


def set_graphics(options, value, shared):
    if value not in GRAPHICS_DEVICES:
        die(f"--graphics needs ramfb or virtio-gpu, not '{value}'")
    options.graphics = GRAPHICS_DEVICES[value]


def set_serve(options, value, shared):
    if not os.path.isdir(value):
        die(f"--serve needs a folder, not '{value}'")
    options.serve_dir = value


def set_drop_once(options, value, shared):
    if not matches(r"[1-9][0-9]*", value):
        die(f"--drop-once needs a number of bytes, not '{value}'")
    options.drop_once = value


def set_latency(options, value, shared):
    if not matches(r"[0-9]{1,5}([.][0-9]+)?", value):
        die(f"--latency needs a round trip in milliseconds, not '{value}'")
    options.latency = value


def add_serve_unsigned(options, value, shared):
    if not relative_inside(value):
        die(f"--serve-unsigned needs a path inside the served folder, not '{value}'")
    options.serve_unsigned.append(value)


def add_usb_read_only(options, value, shared):
    if not relative_inside(value):
        die(f"--usb-read-only needs a path inside the stick's folder, not '{value}'")
    options.usb_read_only.append(value)


NIC_WORDS = {"none": [], "two": ["up", "up"]}


def set_nic(options, value, shared):
    options.nic_given = True
    if value in NIC_WORDS:
        options.nics = list(NIC_WORDS[value])
        return
    if not matches(r"(up|down|nodhcp)(,(up|down|nodhcp))*", value):
        die("--nic needs none, up, down, two or a list of up, down and nodhcp such as 'down,up', "
            f"not '{value}'")
    options.nics = value.split(",")


def set_monitor(options, value, shared):
    if not value:
        die("--monitor needs the path of a socket")
    options.monitor = value


HARNESSES = {"network": "NetworkHarness.efi"}


def set_harness(options, value, shared):
    if value not in HARNESSES:
        die(f"--harness knows only 'network', not '{value}'")
    options.harness = HARNESSES[value]


def add_harness_setting(options, value, shared):
    if not re.match(r"[A-Za-z0-9_-]+=", value) or "\n" in value:
        die(f"--harness-setting needs KEY=VALUE on one line, not '{value}'")
    options.harness_settings.append(value)


def set_prior_boot(options, value, shared):
    if value != "error":
        found = re.fullmatch(r"([0-9]{1,3}),([0-9]{1,3})", value)
        if not found or int(found[1]) > 255 or int(found[2]) > 255:
            die(f"--prior-boot needs two bytes B0,B1 (0 to 255) or 'error', not '{value}'")
        value = f"{int(found[1])},{int(found[2])}"
    options.prior_boot = value
    options.maker_firmware = True


def set_language(options, value, shared):
    if not matches(r"[A-Za-z0-9-]{1,31}", value):
        die(f"--language needs a language tag such as fr-FR, not '{value}'")
    options.language = value
    options.maker_firmware = True


def set_launcher(options, value, shared):
    options.launcher = value
    options.maker_firmware = True


def set_timeout(options, value, shared):
    if not matches(r"[0-9]+([.][0-9]+)?", value):
        die(f"--timeout needs a number of seconds, not '{value}'")
    options.timeout = value


def setter(name):
    return lambda options, value, shared: setattr(options, name, value)


def adder(name):
    return lambda options, value, shared: getattr(options, name).append(value)


VALUED = {
    "--image": setter("image"),
    "--usb": setter("usb_dir"),
    "--usb-read-only": add_usb_read_only,
    "--disk": setter("disk_dir"),
    "--bios-version": setter("bios_version"),
    "--prior-boot": set_prior_boot,
    "--language": set_language,
    "--launcher": set_launcher,
    "--timeout": set_timeout,
    "--nic": set_nic,
    "--monitor": set_monitor,
    "--graphics": set_graphics,
    "--harness": set_harness,
    "--harness-setting": add_harness_setting,
    "--serve": set_serve,
    "--server-log": setter("server_log"),
    "--server-error-log": setter("server_error_log"),
    "--serve-unsigned": add_serve_unsigned,
    "--drop-once": set_drop_once,
    "--proxy-option": adder("proxy_options"),
    "--server-option": adder("server_extra"),
    "--firmware": set_firmware,
    "--cpu": set_cpu,
    "--latency": set_latency,
}


def take_value(argv, i):
    """The value of the option argv[i], from "--name=value" or from the next argument, and
    how many arguments that used."""
    arg = argv[i]
    if arg.startswith("--") and "=" in arg:
        return arg.split("=", 1)[1], 1
    if i + 1 >= len(argv):
        die(f"{arg} needs a value (see --help)")
    return argv[i + 1], 2


def parse(argv, shared):
    """The Options of argv; raises HelpAsked for -h and --help, Stop(2) for a bad option."""
    options = Options(firmware=shared.default_firmware)
    i = 0
    while i < len(argv):
        arg = argv[i]
        name = arg.split("=", 1)[0]
        if name in ("-h", "--help"):
            raise HelpAsked()
        if name == "--":
            options.qemu_extra = argv[i + 1:]
            break
        if name in FLAGS:
            if "=" in arg:
                die(f"{name} takes no value")
            FLAGS[name](options)
            i += 1
        elif name in VALUED:
            value, used = take_value(argv, i)
            VALUED[name](options, value, shared)
            i += used
        else:
            die(f"unknown option '{arg}' (see --help)")
    return options
