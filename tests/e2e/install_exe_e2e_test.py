#!/usr/bin/env python3
"""Install.exe as a whole under Wine, against the catalogue server on loopback, driven through
its automation variables (answered message boxes, printed shell open). Drive D of the Wine prefix
is a temporary folder while the test runs.

    install_exe_e2e_test.py <Install.exe> <Wine prefix> <source folder>
"""
import os
import random
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

INSTALL, PREFIX, SOURCE = sys.argv[1:4]
RUN_SECONDS = 120


class CatalogueServer:
    def __init__(self, catalogue):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "tools", "catalogue-server"),
             "--catalogue", catalogue, "--port", "0"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.host = self._read_address(time.monotonic() + 10)

    def _read_address(self, deadline):
        while True:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not ready:
                self.stop()
                raise RuntimeError("the catalogue server printed no address in time")
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the catalogue server ended before it listened")
            if line.startswith("catalogue-server listening on "):
                return line.split()[-1]

    def stop(self):
        # Asked first, so that it removes what it generated.
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=5)
        self.process.stdout.close()


class DriveD:
    """Maps drive D of the Wine prefix onto a folder, and restores what was there."""

    def __init__(self, folder):
        self.link = os.path.join(PREFIX, "dosdevices", "d:")
        self.saved = os.readlink(self.link) if os.path.islink(self.link) else None
        if self.saved is not None:
            os.remove(self.link)
        os.symlink(folder, self.link)

    def restore(self):
        os.remove(self.link)
        if self.saved is not None:
            os.symlink(self.saved, self.link)


def run_install(host, settings):
    environment = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=", LUMORA_CATALOGUE_HOST=host)
    environment.update(settings)
    return subprocess.run(["wine", INSTALL], env=environment, capture_output=True,
                          timeout=RUN_SECONDS)


def png_size(path):
    with open(path, "rb") as picture:
        header = picture.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", header[16:24])


class InstallExeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="lumora-e2e-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.drive_d = os.path.join(self.scratch, "d")
        os.makedirs(self.drive_d)
        drive = DriveD(self.drive_d)
        self.addCleanup(drive.restore)

    def serve(self, catalogue):
        server = CatalogueServer(catalogue)
        self.addCleanup(server.stop)
        return server

    def test_demo_catalogue_loads_and_the_window_is_pictured(self):
        server = self.serve(os.path.join(SOURCE, "tools", "demo-catalogue"))
        picture = os.path.join(self.drive_d, "window.png")
        run = run_install(server.host, {"LUMORA_SCREENSHOT": "d:\\window.png",
                                        "LUMORA_QUIT_WHEN_SHOWN": "1",
                                        "LUMORA_REPORT_TIMES": "1"})
        errors = run.stderr.decode("utf-8", "replace")
        self.assertEqual(run.returncode, 0, errors)
        self.assertIn("(3 versions listed)", errors)
        # The client area and the one-pixel border the borderless window asks for.
        self.assertEqual(png_size(picture), (418, 362))

    def test_downloads_onto_drive_d_starts_the_setup_program_and_ends(self):
        catalogue = os.path.join(self.scratch, "catalogue")
        os.makedirs(os.path.join(catalogue, "ver"))
        os.makedirs(os.path.join(catalogue, "Client"))
        with open(os.path.join(catalogue, "ver", "all.json"), "w") as reply:
            reply.write('[{"Ver_Number":"1203"},{"Ver_Number":"101"}]')
        setup = random.Random(1203).randbytes(300000)
        with open(os.path.join(catalogue, "Client", "TavrelClient1203.exe"), "wb") as served:
            served.write(setup)
        server = self.serve(catalogue)

        run = run_install(server.host, {"LUMORA_AUTO_DOWNLOAD": "1",
                                        "LUMORA_AUTO_ANSWERS": "yes,yes",
                                        "LUMORA_SHELL_OPEN": "print"})
        errors = run.stderr.decode("utf-8", "replace")
        self.assertEqual(run.returncode, 0, errors)
        self.assertEqual(run.stdout.decode().strip(), "shell open: d:\\ZORA30\\TavrelClient1203.exe")
        self.assertIn("当前选定的客户端版本: v12.03", errors)
        with open(os.path.join(self.drive_d, "ZORA30", "TavrelClient1203.exe"), "rb") as saved:
            self.assertEqual(saved.read(), setup)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
