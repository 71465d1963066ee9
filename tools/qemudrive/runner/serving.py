"""The run's web server (tools/serve-https), the proxy that spoils a connection in front of
it (tools/drop-proxy), and the folder it serves."""

import os
import shutil
import subprocess
from pathlib import Path

from . import processes
from .settings import TOOLS
from .stop import fail

SERVE_HTTPS = TOOLS / "serve-https"


def efi_files(folder):
    """The *.efi files below folder (any case), as find lists them."""
    for parent, folders, files in os.walk(folder):
        for name in files:
            if name.lower().endswith(".efi") and not os.path.islink(os.path.join(parent, name)):
                yield Path(parent) / name


def signed_copy(serve_dir, copy, installer, unsigned):
    """A copy of serve_dir at copy with its *.efi files signed, but for those of unsigned
    (paths relative to the folder)."""
    try:
        shutil.copytree(serve_dir, copy, symlinks=True, dirs_exist_ok=True)
    except (OSError, shutil.Error) as error:
        fail(4, f"could not copy {serve_dir}: {error}")
    for file in efi_files(copy):
        if str(file.relative_to(copy)) in unsigned:
            continue
        signed = file.with_name(file.name + ".signed")
        if not installer.install(file, signed):
            fail(4)
        signed.replace(file)
    return str(copy)


def served_folder(options, installer, work):
    """The folder the server serves: --serve's, or under --secure-boot a copy with its *.efi
    files signed (but for those of --serve-unsigned)."""
    if not options.secure_boot:
        return options.serve_dir
    return signed_copy(options.serve_dir, work / "served", installer, options.serve_unsigned)


def http_boot_folder(served, image, installer, work):
    """The root of --http-boot's server: the image as CloudServices.efi beside links to the
    top-level entries of the folder served (none when empty)."""
    root = work / "http-boot-root"
    root.mkdir(parents=True, exist_ok=True)
    if served:
        if os.path.lexists(os.path.join(served, "CloudServices.efi")):
            fail(4, f"--http-boot serves the image as CloudServices.efi, which {served} has already")
        for name in sorted(os.listdir(served)):
            (root / name).symlink_to(os.path.abspath(os.path.join(served, name)))
    if not installer.install(image, root / "CloudServices.efi"):
        fail(4)
    return str(root)


class Server:
    """tools/serve-https with its files in run_dir."""

    def __init__(self, run_dir):
        self.run_dir = run_dir
        self.started = False

    def start(self, options, served):
        """The port it listens on; ends the run (status 4) when it does not start."""
        command = [str(SERVE_HTTPS), "start", "--run-dir", str(self.run_dir)]
        if options.untrusted_server:
            command.append("--untrusted")
        if options.server_log:
            command += ["--log", options.server_log]
        if options.server_error_log:
            command += ["--error-log", options.server_error_log]
        command += [*options.server_extra, served]
        # Stopped at the end even when its start failed part-way.
        self.started = True
        started = subprocess.run(command, stdout=subprocess.PIPE, text=True)
        if started.returncode != 0:
            fail(4)
        return started.stdout.rstrip("\n")

    def stop(self):
        if self.started:
            subprocess.run([str(SERVE_HTTPS), "stop", "--run-dir", str(self.run_dir)])


def start_drop_proxy(options, port, work, signals, helpers):
    """tools/drop-proxy in front of the server's port: the port it listens on. Ends the run (status 4) when it ended instead."""
    command = [*processes.python_tool("drop-proxy"), "--upstream", port, *options.proxy_options]
    if options.drop_once:
        command += ["--drop-after", options.drop_once]
    port_file = work / "proxy.port"
    with open(port_file, "w") as output:
        proxy = helpers.start(command, stdout=output, stdin=subprocess.DEVNULL)
    listens = processes.wait_for_output(proxy, port_file, signals)
    if listens is None:
        fail(4, "the proxy of --drop-once did not start")
    return listens
