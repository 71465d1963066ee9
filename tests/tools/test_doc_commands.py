#!/usr/bin/env python3
"""The commands of the documents run as written: every command of a fenced sh block of
README.md and docs/*.md runs, in document order, in a scratch folder that holds the
repository's files (its own build/ and docs/), unless MARKS below says why it cannot run
here. A trailing comment that quotes a text ("Verified OK") or gives a number (256) is what
the command must print. A text block right after a command block is the command's output,
which must match. The nginx sites of the documents (```nginx blocks, and indented blocks
from "server {") must pass nginx's configuration test, and their cipher lists must be the
test server's. Besides, the tools, make targets and run-qemu options that the documents name
must exist. The DHCP servers' configurations of docs/http-boot-server.md are not checked:
neither server is installed here.

A command added to a document later is picked up by itself: it runs, or it gets a mark here.

    python3 tests/tools/test_doc_commands.py [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DOCUMENTS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
SHELL_BLOCKS = {"sh", "bash", "shell", "console"}

# Commands that cannot run here, by document and the start of the command, each with why.
MARKS = [
    ("README.md", "make run", "interactive: the emulated PC waits for keys (the e2e scenarios boot the same machine)"),
    ("README.md", "make test", "the test suite itself, which runs this test"),
    ("README.md", "tools/run-qemu --http-boot", "interactive (tests/e2e/test_http_boot.py boots it so)"),
    ("docs/deployment.md", "sudo ", "a real server's nginx under systemd"),
    ("docs/deployment.md", "curl ", "the real download host, which has no address here"),
    ("docs/deployment.md", "openssl s_client -connect downloads.example.com",
     "the real download host, which has no address here"),
    ("docs/deployment.md", "qemu-system-aarch64 ...", "elided: the rest of QEMU's options are tools/run-qemu's"),
]

# Names of the documents' examples that stand for files of the deployer's, and what the
# scratch folder has in their place.
SUBSTITUTIONS = {
    "/secure/keys/recovery-signing.pem": "recovery-signing.pem",
}

# Seconds for one command: a firmware build, a screenshot's boot of the emulated PC.
COMMAND_TIMEOUT = 600

# The documents' make commands build with this many jobs (the Makefile's JOBS): the test runs
# beside the rest of the suite, which has the machine's processors already.
BUILD_JOBS = "4"


def commands_of(block):
    """The commands of a shell block: its lines with their continuations joined, without
    empty lines and whole-line comments."""
    commands, current = [], ""
    for line in block.splitlines():
        if line.rstrip().endswith("\\"):
            current += line.rstrip()[:-1] + " "
            continue
        current += line
        if current.strip() and not current.strip().startswith("#"):
            commands.append(current.strip())
        current = ""
    return commands


def blocks_of(document):
    """The fenced blocks of a document: (info string, text, line of the opening fence)."""
    blocks, lines = [], document.read_text().splitlines()
    index = 0
    while index < len(lines):
        fence = re.match(r"^(\s*)(```+)\s*(\S*)", lines[index])
        if fence:
            indent, marker, info = fence.groups()
            start, body = index + 1, []
            index += 1
            while index < len(lines) and not lines[index].strip().startswith(marker):
                body.append(lines[index][len(indent):] if lines[index].startswith(indent) else lines[index])
                index += 1
            blocks.append((info, "\n".join(body), start))
        index += 1
    return blocks


def indented_sites(text):
    """The nginx sites shown as indented blocks: from a line "    server {" to its "    }"."""
    return [re.sub(r"(?m)^    ", "", match) for match in re.findall(r"(?ms)^    server \{\n.*?^    \}$", text)]


def expected_output(command):
    """What a trailing comment says the command prints: a quoted text, a number, or None."""
    match = re.search(r'\s#\s*(?:"([^"]+)"|(\d+))\s*$', command)
    if not match:
        return None
    return match[1] if match[1] is not None else match[2]


def mark_of(name, command):
    for document, start, reason in MARKS:
        if document == name and command.startswith(start):
            return reason
    return None


def make_scratch():
    """A folder that looks like the repository to the documents' commands: the repository's
    entries linked, but build/ empty and docs/ a copy (the commands write into both)."""
    scratch = Path(tempfile.mkdtemp(prefix="doc-commands-"))
    for entry in ROOT.iterdir():
        if entry.name in ("build", "docs", ".git"):
            continue
        (scratch / entry.name).symlink_to(entry)
    shutil.copytree(ROOT / "docs", scratch / "docs", symlinks=True)
    (scratch / "build").mkdir()
    return scratch


def make_deployer_files(scratch):
    """The files a deployer has that the documents name: the recovery signing key (the
    documents make it again), a recovery image, a db key and certificate for Secure Boot
    signing, a CA certificate, and a debug log copied from a stick (a real one, of two boots
    on AAVMF)."""
    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], cwd=scratch, check=True, capture_output=True)

    openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "recovery-signing.key")
    openssl("pkey", "-in", "recovery-signing.key", "-pubout", "-out", "recovery-signing.pem")
    (scratch / "VKR_WinPE_ARM64.ISO").write_bytes(os.urandom(1 << 20))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "db.key", "-out", "db.crt", "-days", "30",
            "-subj", "/CN=Test db key")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "30",
            "-subj", "/CN=Test CA")
    shutil.copy(ROOT / "tests" / "tools" / "logs" / "aavmf-two-boots.log", scratch / "boot.log")


class DocumentCommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = make_scratch()
        make_deployer_files(cls.scratch)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def run_command(self, where, command):
        for name, stands_for in SUBSTITUTIONS.items():
            command = command.replace(name, stands_for)
        result = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", command], cwd=self.scratch,
                                env={**os.environ, "JOBS": BUILD_JOBS}, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, errors="replace", timeout=COMMAND_TIMEOUT)
        self.assertEqual(result.returncode, 0, f"{where}: {command}\n{result.stdout[-4000:]}")
        return result.stdout

    def test_commands_run_as_written(self):
        ran = 0
        for document in DOCUMENTS:
            name = document.relative_to(ROOT).as_posix()
            blocks = blocks_of(document)
            for number, (info, text, line) in enumerate(blocks):
                where = f"{name}:{line}"
                if info not in SHELL_BLOCKS:
                    # A block of commands must say so, or it would be left out.
                    first = text.strip().splitlines()[0] if text.strip() else ""
                    self.assertFalse(info == "" and re.match(r"(make|tools/|openssl|sudo|cmake|qemu-) ?", first),
                                     f"{where}: a block of commands without 'sh' after its fence")
                    continue
                output = ""
                for command in commands_of(text):
                    reason = mark_of(name, command)
                    print(f"{where}: {'not run (' + reason + ')' if reason else 'run'}: {command}", flush=True)
                    if reason:
                        continue
                    with self.subTest(command=f"{where}: {command}"):
                        output = self.run_command(where, command)
                        ran += 1
                        expected = expected_output(command)
                        if expected is not None:
                            self.assertIn(expected, output.strip() if expected.isdigit() else output)
                            if expected.isdigit():
                                self.assertEqual(output.strip(), expected, f"{where}: {command}")
                following = blocks[number + 1] if number + 1 < len(blocks) else None
                if following and following[0] == "text" and following[2] <= line + len(text.splitlines()) + 4:
                    self.assertEqual(output.rstrip("\n"), following[1].rstrip("\n"),
                                     f"{where}: the output shown at line {following[2]} is not the command's")
        self.assertGreater(ran, 0)

    def test_marks_name_commands_of_the_documents(self):
        """A mark whose command left its document is stale."""
        commands = {(document.relative_to(ROOT).as_posix(), command) for document in DOCUMENTS
                    for info, text, _ in blocks_of(document) if info in SHELL_BLOCKS for command in commands_of(text)}
        for document, start, _ in MARKS:
            self.assertTrue(any(name == document and command.startswith(start) for name, command in commands),
                            f"no command of {document} starts with {start!r}")

    def test_cipher_lists_are_the_test_servers(self):
        """The sites of the documents offer the suites of the test server, which are what
        the firmware offers."""
        served = re.findall(r"ssl_ciphers (\S+);", (ROOT / "tools" / "serve-https").read_text())
        self.assertEqual(len(set(served)), 1, served)
        for document in DOCUMENTS:
            for ciphers in re.findall(r"ssl_ciphers (\S+);", document.read_text()):
                self.assertEqual(ciphers, served[0], document.name)

    def test_sites_pass_nginx_configuration_test(self):
        """Each nginx site of the documents is a configuration nginx takes, with the test
        server's certificate, key and Diffie-Hellman group in place of the deployer's."""
        tls = ROOT / "build" / "test-tls"
        subprocess.run([ROOT / "tools" / "make-test-tls", tls], check=True, capture_output=True)
        files = {"ssl_certificate": tls / "server.pem", "ssl_certificate_key": tls / "server.key",
                 "ssl_dhparam": tls / "dhparam.pem"}
        sites = [(document, text) for document in DOCUMENTS for info, text, _ in blocks_of(document) if info == "nginx"]
        sites += [(document, block) for document in DOCUMENTS for block in indented_sites(document.read_text())]
        self.assertGreaterEqual(len(sites), 2)
        for document, site in sites:
            with self.subTest(document.name):
                for directive, path in files.items():
                    site = re.sub(rf"(?m)^(\s*{directive}\s+)\S+;", rf"\g<1>{path};", site)
                folder = Path(tempfile.mkdtemp(prefix="doc-site-"))
                self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
                (folder / "nginx.conf").write_text(
                    f"pid {folder}/nginx.pid;\nerror_log {folder}/error.log;\nevents {{}}\n"
                    f"http {{\naccess_log off;\nclient_body_temp_path {folder};\n{site}\n}}\n")
                result = subprocess.run([shutil.which("nginx") or "/usr/sbin/nginx", "-t", "-q", "-p", folder,
                                         "-c", folder / "nginx.conf", "-e", folder / "error.log"],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, f"{document.name}:\n{result.stderr}{site}")

    def test_named_tools_targets_and_options_exist(self):
        text = "\n".join(document.read_text() for document in DOCUMENTS)
        # Each a program, or a package of them (tools/qemudrive).
        for tool in sorted(set(re.findall(r"\btools/([a-z][a-z0-9-]+)", text))):
            self.assertTrue((ROOT / "tools" / tool).exists(), f"tools/{tool}")
        makefile = (ROOT / "Makefile").read_text()
        for target in sorted(set(re.findall(r"`make ([a-z]+)", text))):
            self.assertRegex(makefile, rf"(?m)^{target}:", f"make {target}")
        help_text = subprocess.run([ROOT / "tools" / "run-qemu", "--help"], capture_output=True, text=True).stdout
        named = re.findall(r"`tools/run-qemu ([^`]+)`", text)
        # The README's list of the runner's options.
        named += re.findall(r"for its options \(([^)]*(?:\([^)]*\)[^)]*)*)\)", text, re.S)
        self.assertGreater(len(named), 1)
        options = {option for phrase in named for option in re.findall(r"(?<![\w=-])--[a-z][a-z-]*", phrase)}
        missing = sorted(option for option in options if not re.search(rf"(?m)^  (-\w, )?{option}\b", help_text))
        self.assertEqual(missing, [], "options the documents name that tools/run-qemu --help does not list")


if __name__ == "__main__":
    unittest.main()
