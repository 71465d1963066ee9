"""The run's disks: the boot disk's folder (QEMU's folder drive) and the FAT images of --usb
and --disk, made from a folder and copied back into it when QEMU ends."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from .stop import complain


def write_settings(path, writer, lines):
    """A settings file of the boot disk: a line that says who wrote it, then lines."""
    Path(path).write_text("".join(f"{line}\n" for line in [f"# Written by tools/run-qemu for the {writer}.", *lines]))


def folder_bytes(folder):
    return int(subprocess.run(["du", "-sb", folder], stdout=subprocess.PIPE, text=True,
                              check=True).stdout.split()[0])


def make_fat_image(folder, image):
    """A FAT image of the contents of folder at image, large enough for them with room to
    spare; False when mtools failed."""
    size_mb = folder_bytes(folder) * 5 // 4 // 1048576 + 64
    with open(image, "wb") as file:
        file.truncate(size_mb * 1048576)
    fat32 = ["-F"] if size_mb >= 1024 else []
    formatted = subprocess.run(["mformat", "-i", image, *fat32, "-v", "CLOUDTEST", "::"],
                               stdout=subprocess.DEVNULL)
    if formatted.returncode != 0:
        return False
    return all(subprocess.run(["mcopy", "-i", image, "-s", "-p", "-m", "-Q", os.path.join(folder, entry), "::"]).returncode == 0
               for entry in os.listdir(folder))


def set_read_only(image, path):
    """The FAT read-only attribute on path of image; False when mtools failed."""
    return subprocess.run(["mattrib", "-i", image, "+r", f"::/{path}"]).returncode == 0


def empty_folder(folder):
    for entry in os.scandir(folder):
        if entry.is_dir(follow_symlinks=False):
            shutil.rmtree(entry.path)
        else:
            os.unlink(entry.path)


def copy_back(folder, image, work):
    """Replaces the contents of folder by the file system in image; leaves folder alone and
    says so when that cannot be read. False when it failed."""
    out = tempfile.mkdtemp(prefix="copy-back.", dir=work)
    if subprocess.run(["mcopy", "-i", image, "-s", "-p", "-m", "-n", "::", f"{out}/"]).returncode != 0:
        complain(f"could not read the file system of {image} back into {folder}")
        return False
    try:
        empty_folder(folder)
    except OSError as error:
        complain(f"could not empty {folder}: {error}")
        return False
    return subprocess.run(["cp", "-a", f"{out}/.", f"{folder}/"]).returncode == 0


class FatDisk:
    """A FAT image made from a folder, whose contents it replaces when the run ends."""

    def __init__(self, folder, image):
        self.folder, self.image = folder, image

    def copy_back(self, work):
        """True unless the image was there and could not be copied back."""
        return not os.path.isfile(self.image) or copy_back(self.folder, self.image, work)
