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

def refuse(option, needs, value):
    die(f"{option} needs {needs}, not '{value}'")


def matching(option, attribute, pattern, needs, maker_firmware=False):
    """The setter of attribute for values that match pattern whole; maker_firmware: the option
    implies --maker-firmware."""
    def set_value(options, value, shared):
        if not matches(pattern, value):
            refuse(option, needs, value)
        setattr(options, attribute, value)
        options.maker_firmware |= maker_firmware
    return set_value


def choice(option, attribute, choices, needs):
    """The setter of attribute for the words of choices, each standing for its value there."""
    def set_value(options, value, shared):
        if value not in choices:
            die(f"{option} {needs}, not '{value}'")
        setattr(options, attribute, choices[value])
    return set_value


def inside_folder(option, attribute, folder):
    """The adder to the list attribute of paths inside folder."""
    def add_value(options, value, shared):
        if not relative_inside(value):
            refuse(option, f"a path inside {folder}", value)
        getattr(options, attribute).append(value)
    return add_value


def set_firmware(options, value, shared):
    if value not in shared.firmware_generations:
        refuse("--firmware", f"one of {' '.join(shared.firmware_generations)}", value)
    options.firmware = value


def set_serve(options, value, shared):
    if not os.path.isdir(value):
        refuse("--serve", "a folder", value)
    options.serve_dir = value


NIC_WORDS = {"none": [], "two": ["up", "up"]}


def set_nic(options, value, shared):
    options.nic_given = True
    if value in NIC_WORDS:
        options.nics = list(NIC_WORDS[value])
        return
    if not matches(r"(up|down|nodhcp)(,(up|down|nodhcp))*", value):
        refuse("--nic", "none, up, down, two or a list of up, down and nodhcp such as 'down,up'", value)
    options.nics = value.split(",")


def set_monitor(options, value, shared):
    if not value:
        die("--monitor needs the path of a socket")
    options.monitor = value


def add_harness_setting(options, value, shared):
    if not re.match(r"[A-Za-z0-9_-]+=", value) or "\n" in value:
        refuse("--harness-setting", "KEY=VALUE on one line", value)
    options.harness_settings.append(value)


def set_prior_boot(options, value, shared):
    if value != "error":
        found = re.fullmatch(r"([0-9]{1,3}),([0-9]{1,3})", value)
        if not found or int(found[1]) > 255 or int(found[2]) > 255:
            refuse("--prior-boot", "two bytes B0,B1 (0 to 255) or 'error'", value)
        value = f"{int(found[1])},{int(found[2])}"
    options.prior_boot = value
    options.maker_firmware = True


def set_launcher(options, value, shared):
    options.launcher = value
    options.maker_firmware = True


def setter(name):
    return lambda options, value, shared: setattr(options, name, value)


def adder(name):
    return lambda options, value, shared: getattr(options, name).append(value)


VALUED = {
    "--image": setter("image"),
    "--usb": setter("usb_dir"),
    "--usb-read-only": inside_folder("--usb-read-only", "usb_read_only", "the stick's folder"),
    "--disk": setter("disk_dir"),
    "--bios-version": setter("bios_version"),
    "--prior-boot": set_prior_boot,
    "--language": matching("--language", "language", r"[A-Za-z0-9-]{1,31}", "a language tag such as fr-FR",
                           maker_firmware=True),
    "--launcher": set_launcher,
    "--timeout": matching("--timeout", "timeout", r"[0-9]+([.][0-9]+)?", "a number of seconds"),
    "--nic": set_nic,
    "--monitor": set_monitor,
    "--graphics": choice("--graphics", "graphics", {"ramfb": "ramfb", "virtio-gpu": "virtio-gpu-pci"},
                         "needs ramfb or virtio-gpu"),
    "--harness": choice("--harness", "harness", {"network": "NetworkHarness.efi"}, "knows only 'network'"),
    "--harness-setting": add_harness_setting,
    "--serve": set_serve,
    "--server-log": setter("server_log"),
    "--server-error-log": setter("server_error_log"),
    "--serve-unsigned": inside_folder("--serve-unsigned", "serve_unsigned", "the served folder"),
    "--drop-once": matching("--drop-once", "drop_once", r"[1-9][0-9]*", "a number of bytes"),
    "--proxy-option": adder("proxy_options"),
    "--server-option": adder("server_extra"),
    "--firmware": set_firmware,
    "--cpu": matching("--cpu", "cpu", r"[A-Za-z0-9_.=,-]+", "a QEMU CPU model such as cortex-a57"),
    "--latency": matching("--latency", "latency", r"[0-9]{1,5}([.][0-9]+)?", "a round trip in milliseconds"),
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
