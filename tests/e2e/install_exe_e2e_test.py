#!/usr/bin/env python3
"""Install.exe as a whole under Wine, against the catalogue server on loopback, driven through
its automation variables (answered message boxes, printed shell open). Drive D of the Wine prefix
is a temporary folder while the test runs. For https, the catalogue server sits behind TLS fronts
of this file, with certificates of a test authority that is trusted in the prefix's root store
while the test runs.

    install_exe_e2e_test.py <Install.exe> <Wine prefix> <source folder>
"""
import os
import hashlib
import http.server
import json
import random
import select
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_programs import (  # noqa: E402 (found through the path set above)
    free_port, run_under_wine, stop_process, wine_environment)

INSTALL, PREFIX, SOURCE = sys.argv[1:4]
RUN_SECONDS = 120
WINE_ENVIRONMENT = wine_environment(PREFIX)


class CatalogueServer:
    def __init__(self, catalogue, arguments=()):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "tools", "catalogue-server"),
             "--catalogue", catalogue, "--port", "0", *arguments],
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
        stop_process(self.process)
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


class TestAuthority:
    """A test authority and certificates it signs, made with the openssl command in folder."""

    def __init__(self, folder):
        self.folder = folder
        self.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
                     "-out", "ca.pem", "-days", "2", "-subj", "/CN=Lumora e2e authority",
                     "-addext", "basicConstraints=critical,CA:true",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self.openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key",
                     "-out", "server.csr", "-subj", "/CN=Lumora e2e server")
        self.key = self.path("server.key")

    def path(self, name):
        return os.path.join(self.folder, name)

    def openssl(self, *arguments):
        subprocess.run(["openssl", *arguments], cwd=self.folder, check=True,
                       capture_output=True, timeout=60)

    def certificate(self, name, alt_names):
        """A server certificate for the alternative names, such as "IP:127.0.0.1"."""
        with open(self.path(name + ".cnf"), "w") as extensions:
            extensions.write("subjectAltName=" + alt_names + "\nextendedKeyUsage=serverAuth\n")
        self.openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                     "-CAcreateserial", "-days", "2", "-extfile", name + ".cnf",
                     "-out", name + ".pem")
        return self.path(name + ".pem")

    def trust_in_prefix(self):
        """Adds the authority to the prefix's root store; returns the key that undoes it."""
        with open(self.path("ca.pem")) as pem:
            der = ssl.PEM_cert_to_DER_cert(pem.read())
        key = ("HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\"
               + hashlib.sha1(der).hexdigest().upper())
        # The stored form of a certificate: its property 32 (the encoded certificate).
        blob = struct.pack("<III", 32, 1, len(der)) + der
        run_under_wine("reg", ["add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", blob.hex(),
                               "/f"], WINE_ENVIRONMENT, RUN_SECONDS, check=True)
        return key


def untrust_in_prefix(key):
    run_under_wine("reg", ["delete", key, "/f"], WINE_ENVIRONMENT, RUN_SECONDS)


class Listener:
    """Accepts on a free loopback port and serves each connection on a thread of its own."""

    def __init__(self, serve):
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.serve = serve
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def stop(self):
        self.socket.close()


def tls_front(certificate, key, backend_port):
    """Decrypts with the certificate and relays the bytes to the plain server at backend_port."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)

    def serve(connection):
        connection.settimeout(RUN_SECONDS)
        try:
            encrypted = context.wrap_socket(connection, server_side=True)
        except (ssl.SSLError, OSError):
            connection.close()
            return
        with encrypted, socket.create_connection(("127.0.0.1", backend_port)) as plain:
            try:
                while True:
                    ready = [encrypted] if encrypted.pending() else \
                        select.select([encrypted, plain], [], [], RUN_SECONDS)[0]
                    if not ready:
                        return
                    for source, sink in ((encrypted, plain), (plain, encrypted)):
                        if source in ready:
                            data = source.recv(65536)
                            if not data:
                                return
                            sink.sendall(data)
            except (ssl.SSLError, OSError):
                return

    return Listener(serve)


def redirecting_host(location_for):
    """A plain http host that answers every GET with a 302 to location_for(path)."""

    class Redirect(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            self.send_response(302)
            self.send_header("Location", location_for(self.path))
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *arguments):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Redirect)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Tinyproxy:
    """A forward proxy on a free loopback port that lets only user in, with password (Basic)."""

    def __init__(self, folder, user, password):
        for _ in range(5):
            self.port = free_port()
            config = os.path.join(folder, "tinyproxy.conf")
            with open(config, "w") as settings:
                settings.write("Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\n"
                               "LogFile \"%s/tinyproxy.log\"\nLogLevel Error\n"
                               "PidFile \"%s/tinyproxy.pid\"\nAllow 127.0.0.1\n"
                               "BasicAuth %s %s\n" % (self.port, folder, folder, user, password))
            self.process = subprocess.Popen(["tinyproxy", "-d", "-c", config],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self._answers(time.monotonic() + 10):
                return
            self.stop()
        raise RuntimeError("tinyproxy did not start")

    def _answers(self, deadline):
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                select.select([], [], [], 0.05)
        return False

    def stop(self):
        stop_process(self.process)


def run_install(host, settings, arguments=(), prefix=PREFIX):
    environment = wine_environment(prefix, LUMORA_CATALOGUE_HOST=host)
    environment.update(settings)
    return run_under_wine(INSTALL, arguments, environment, RUN_SECONDS)


def top_level_window_named(name):
    """Whether a top-level window of Install.exe with that title is on the display."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                          timeout=RUN_SECONDS, check=True).stdout
    return '"%s": ("install.exe"' % name in tree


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

    def serve(self, catalogue, arguments=()):
        server = CatalogueServer(catalogue, arguments)
        self.addCleanup(server.stop)
        return server

    def write_catalogue(self, versions, setup):
        """A catalogue that lists versions (the entries of its list, in order) and serves setup
        as the setup program of the first of them."""
        catalogue = os.path.join(self.scratch, "catalogue")
        os.makedirs(os.path.join(catalogue, "ver"))
        os.makedirs(os.path.join(catalogue, "Client"))
        with open(os.path.join(catalogue, "ver", "all.json"), "w") as reply:
            json.dump(versions, reply, separators=(",", ":"))
        name = "TavrelClient%s.exe" % versions[0]["Ver_Number"]
        with open(os.path.join(catalogue, "Client", name), "wb") as served:
            served.write(setup)
        return catalogue

    def test_unattended_runs_save_only_what_passes_the_checks(self):
        setup = random.Random(22).randbytes(150000)
        catalogue = self.write_catalogue(
            [{"Ver_Number": "1203", "Ver_Size": str(len(setup)),
              "Ver_Sha256": hashlib.sha256(setup).hexdigest()}], setup)
        # name, arguments, server fault, exit code, folder of the saved file under drive D
        cases = (
            ("latest_quiet", ["--version", "latest", "--quiet", "--no-run"], "none", 0,
             "ZORA30"),
            ("folder_named_in_chinese", ["/VERSION=1203", "/S", "/NORUN", "/FOLDER=d:\\安装"],
             "none", 0, "安装"),
            ("tampered", ["--version", "latest", "--quiet", "--no-run"], "tamper", 6, None),
        )
        for name, arguments, fault, code, folder in cases:
            with self.subTest(name):
                shutil.rmtree(self.drive_d)
                os.makedirs(self.drive_d)
                server = self.serve(catalogue, ["--fault", fault])
                run = run_install(server.host, {}, arguments)
                errors = run.stderr.decode("utf-8", "replace")
                self.assertEqual(run.returncode, code, errors)
                saved = [os.path.relpath(os.path.join(place, file), self.drive_d)
                         for place, _, files in os.walk(self.drive_d) for file in files]
                if folder is None:
                    self.assertEqual(saved, [])
                    self.assertIn("Install: 下载的安装程序已损坏或不是发布者发布的", errors)
                    continue
                self.assertEqual(saved, [os.path.join(folder, "TavrelClient1203.exe")])
                self.assertEqual(run.stdout.decode("utf-8").strip(),
                                 "d:\\%s\\TavrelClient1203.exe" % folder)
                with open(os.path.join(self.drive_d, saved[0]), "rb") as file:
                    self.assertEqual(file.read(), setup)

    def test_help_without_a_console_shows_a_box(self):
        # start gives Install.exe neither a console nor standard handles, as the desktop does.
        environment = dict(WINE_ENVIRONMENT)
        started = subprocess.Popen(["wine", "start", "/wait", "/unix", INSTALL, "--help"],
                                   env=environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(started.kill)
        deadline = time.monotonic() + RUN_SECONDS
        while not top_level_window_named("Install") and started.poll() is None:
            self.assertLess(time.monotonic(), deadline, "no help box appeared")
            time.sleep(0.2)
        self.assertIsNone(started.poll(), "Install.exe ended without showing its help")
        # Closing the box ends the program as its OK button does.
        run_under_wine("taskkill", ["/im", "Install.exe"], environment, RUN_SECONDS, check=True)
        self.assertEqual(started.wait(timeout=RUN_SECONDS), 0)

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

    def test_window_is_as_large_as_the_screens_density_makes_it(self):
        # The prefixes of the test fixtures, whose screens have 120 and 144 dots per inch.
        server = self.serve(os.path.join(SOURCE, "tools", "demo-catalogue"))
        for dpi in (120, 144):
            with self.subTest(dpi=dpi):
                picture = os.path.join(self.scratch, "window-%d.png" % dpi)
                run = run_install(server.host, {"LUMORA_SCREENSHOT": "z:" + picture,
                                                "LUMORA_QUIT_WHEN_SHOWN": "1"},
                                  prefix="%s-dpi%d" % (PREFIX, dpi))
                self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace"))
                # The layout's client area of 416 x 360 at the density, each side rounded to
                # the nearest pixel, inside the one-pixel border.
                scaled = [int(side * dpi / 96 + 0.5) for side in (416, 360)]
                self.assertEqual(png_size(picture), (scaled[0] + 2, scaled[1] + 2))

    def test_downloads_onto_drive_d_starts_the_setup_program_and_ends(self):
        setup = random.Random(1203).randbytes(300000)
        server = self.serve(
            self.write_catalogue([{"Ver_Number": "1203"}, {"Ver_Number": "101"}], setup))

        run = run_install(server.host, {"LUMORA_AUTO_DOWNLOAD": "1",
                                        "LUMORA_AUTO_ANSWERS": "yes,yes",
                                        "LUMORA_SHELL_OPEN": "print"})
        errors = run.stderr.decode("utf-8", "replace")
        self.assertEqual(run.returncode, 0, errors)
        self.assertEqual(run.stdout.decode().strip(), "shell open: d:\\ZORA30\\TavrelClient1203.exe")
        self.assertIn("当前选定的客户端版本: v12.03", errors)
        with open(os.path.join(self.drive_d, "ZORA30", "TavrelClient1203.exe"), "rb") as saved:
            self.assertEqual(saved.read(), setup)

    def test_proxy_login_box_is_answered_and_pictured(self):
        setup = random.Random(407).randbytes(200000)
        server = self.serve(self.write_catalogue([{"Ver_Number": "1203"}], setup))
        proxy = Tinyproxy(self.scratch, "pat", "s3cret")
        self.addCleanup(proxy.stop)
        address = "127.0.0.1:%d" % proxy.port
        run = run_install(server.host, {"http_proxy": "http://" + address,
                                        "no_proxy": "<-loopback>",
                                        "LUMORA_AUTO_PROXY_LOGIN": "pat:wrong,pat:s3cret",
                                        "LUMORA_PROXY_LOGIN_SCREENSHOT": "d:\\login.png",
                                        "LUMORA_AUTO_DOWNLOAD": "1",
                                        "LUMORA_AUTO_ANSWERS": "yes,yes",
                                        "LUMORA_SHELL_OPEN": "print"})
        errors = run.stderr.decode("utf-8", "replace")
        self.assertEqual(run.returncode, 0, errors)
        prompt = 'proxy login box "代理服务器 %s 要求登录:' % address
        self.assertIn(prompt + '": user pat', errors)
        self.assertIn(prompt + ' refused": user pat', errors)
        self.assertNotIn("s3cret", errors)
        self.assertEqual(png_size(os.path.join(self.drive_d, "login.png")), (302, 158))
        with open(os.path.join(self.drive_d, "ZORA30", "TavrelClient1203.exe"), "rb") as saved:
            self.assertEqual(saved.read(), setup)

    def test_follows_the_hosts_redirect_to_https_and_refuses_a_certificate_for_another_host(self):
        setup = random.Random(12).randbytes(200000)
        server = self.serve(self.write_catalogue([{"Ver_Number": "1203"}], setup))
        backend = int(server.host.split(":")[-1])
        folder = os.path.join(self.scratch, "authority")
        os.makedirs(folder)
        authority = TestAuthority(folder)
        self.addCleanup(untrust_in_prefix, authority.trust_in_prefix())
        fronts = {}
        for name, alt_names in (("valid", "IP:127.0.0.1"), ("other", "DNS:other.invalid")):
            fronts[name] = tls_front(authority.certificate(name, alt_names), authority.key,
                                     backend)
            self.addCleanup(fronts[name].stop)
        saved = os.path.join(self.drive_d, "ZORA30", "TavrelClient1203.exe")
        for download_front, saves in (("valid", True), ("other", False)):
            with self.subTest(download_front):
                if os.path.exists(saved):
                    os.remove(saved)

                def location_for(path, download_front=download_front):
                    name = download_front if path.startswith("/Download/") else "valid"
                    return "https://127.0.0.1:%d%s" % (fronts[name].port, path)

                host = redirecting_host(location_for)
                self.addCleanup(host.server_close)
                self.addCleanup(host.shutdown)
                settings = {"LUMORA_AUTO_DOWNLOAD": "1", "LUMORA_AUTO_ANSWERS": "yes,yes",
                            "LUMORA_SHELL_OPEN": "print"}
                if not saves:
                    # The window stays after a failed download; the test closes it.
                    settings["LUMORA_QUIT_WHEN_SHOWN"] = "1"
                run = run_install("127.0.0.1:%d" % host.server_port, settings)
                errors = run.stderr.decode("utf-8", "replace")
                self.assertIn("当前选定的客户端版本: v12.03", errors)
                if saves:
                    self.assertEqual(run.returncode, 0, errors)
                    self.assertEqual(run.stdout.decode().strip(),
                                     "shell open: d:\\ZORA30\\TavrelClient1203.exe")
                    with open(saved, "rb") as file:
                        self.assertEqual(file.read(), setup)
                else:
                    self.assertIn("下载失败: 无法建立安全连接: ", errors)
                    self.assertIn("mismatch", errors)
                    self.assertEqual(run.stdout.decode().strip(), "")
                    self.assertEqual(os.listdir(os.path.join(self.drive_d, "ZORA30")), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
