#!/usr/bin/env python3
"""lumora-fetch.exe over the system's own TLS under Wine (no SSL libraries lie beside it), against
peers started on the build machine: openssl s_server, nginx, tinyproxy, microsocks, and scripted
TLS peers of this file that stall or misbehave on purpose. The certificates are made with the
openssl command: a test authority and, for "localhost" and 127.0.0.1, a certificate it signed,
an expired one, one for another host, and a self-signed one.

    system_tls_test.py <lumora-fetch.exe> <Wine prefix>
"""
import os
import random
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_programs import (  # noqa: E402 (found through the path set above)
    free_port, run_under_wine, stop_process, wine_environment, wine_path)

FETCH, PREFIX = sys.argv[1:3]
WINE_ENVIRONMENT = wine_environment(PREFIX)
RUN_SECONDS = 120
START_SECONDS = 10
VERIFICATION_FAILED = "Error connecting with SSL.\r\nCertificate verification failed: "


def fetch(*arguments):
    """Runs lumora-fetch.exe; its exit status, output and error text."""
    run = run_under_wine(FETCH, arguments, WINE_ENVIRONMENT, RUN_SECONDS)
    return run.returncode, run.stdout, run.stderr.decode("utf-8", "replace")


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Peer:
    """A server run as a child process on a free loopback port until stopped."""

    def __init__(self, folder, start):
        """start(port) gives the command line; a port someone took meanwhile is replaced."""
        for _ in range(3):
            self.port = free_port()
            self.process = subprocess.Popen(start(self.port), cwd=folder, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + START_SECONDS
            while time.monotonic() < deadline and self.process.poll() is None:
                if accepts(self.port):
                    return
                time.sleep(0.02)
            self.stop()
        raise RuntimeError("%s did not start" % start(0)[0])

    def stop(self):
        stop_process(self.process)


NGINX_CONFIG = """daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  default_type application/octet-stream;
  client_body_temp_path {dir}/tmp;
  proxy_temp_path {dir}/tmp;
  fastcgi_temp_path {dir}/tmp;
  uwsgi_temp_path {dir}/tmp;
  scgi_temp_path {dir}/tmp;
  server {{
    listen 127.0.0.1:{port} ssl;
    root {root};
    ssl_certificate {certificate};
    ssl_certificate_key {key};
    ssl_protocols TLSv1.2 TLSv1.3;
    location /chunked/ {{ alias {root}/; ssi on; ssi_types *; }}
  }}
}}
"""

TINYPROXY_CONFIG = """Port {port}
Listen 127.0.0.1
Timeout 30
MaxClients 8
LogFile "{dir}/tinyproxy.log"
LogLevel Error
PidFile "{dir}/tinyproxy.pid"
Allow 127.0.0.1
"""


def config_file(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as config:
        config.write(text)
    return path


class ScriptedTlsPeer(threading.Thread):
    """Serves one connection over TLS 1.2: reads the request head, then sends the parts of
    `reply`, each in records of its own; with `stall`, all but the last bytes of the last part's
    records, and then nothing until the client goes. The session is closed with the closing
    alert unless `cut`."""

    def __init__(self, certificates, reply, stall=False, cut=False):
        super().__init__(daemon=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.minimum_version = ssl.TLSVersion.TLSv1_2
        self.context.maximum_version = ssl.TLSVersion.TLSv1_2
        self.context.load_cert_chain(certificates.path("valid.pem"),
                                     certificates.path("server.key"))
        self.reply, self.stall, self.cut = reply, stall, cut
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.start()

    def run(self):
        connection, _ = self.listener.accept()
        with connection, self.listener:
            connection.settimeout(RUN_SECONDS)
            incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
            session = self.context.wrap_bio(incoming, outgoing, server_side=True)
            try:
                self.pump(connection, session, incoming, outgoing, session.do_handshake)
                request = b""
                while b"\r\n\r\n" not in request:
                    request += self.pump(connection, session, incoming, outgoing,
                                         lambda: session.read(65536))
                records = b""
                for part in self.reply:
                    session.write(part)
                    records += outgoing.read()
                if self.stall:
                    connection.sendall(records[:-10])
                    connection.recv(1)  # until the client closes
                    return
                connection.sendall(records)
                if not self.cut:
                    try:
                        session.unwrap()
                    except ssl.SSLWantReadError:
                        pass
                    connection.sendall(outgoing.read())
            except (OSError, ssl.SSLError):
                pass

    @staticmethod
    def pump(connection, session, incoming, outgoing, step):
        """Repeats step, feeding it what the client sends, and sends what it produced."""
        while True:
            try:
                result = step()
                connection.sendall(outgoing.read())
                return result
            except ssl.SSLWantReadError:
                connection.sendall(outgoing.read())
                data = connection.recv(65536)
                if not data:
                    raise OSError("the client closed")
                incoming.write(data)


class Certificates:
    def __init__(self, folder):
        self.folder = folder
        new_key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        self.write("localhost.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n")
        self.write("other_host.ext", "subjectAltName=DNS:other.example\n")
        self.openssl("req -x509 %s -keyout ca.key -out ca.pem -days 3 "
                     "-subj /CN=Lumora-Test-Authority" % new_key)
        self.openssl("req %s -keyout server.key -out server.csr -subj /CN=localhost" % new_key)
        sign = "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        self.openssl(sign + "-days 3 -extfile localhost.ext -out valid.pem")
        # Valid until a day before it was made.
        self.openssl(sign + "-days -1 -extfile localhost.ext -out expired.pem")
        self.openssl(sign + "-days 3 -extfile other_host.ext -out other_host.pem")
        self.openssl("req -x509 -key server.key -out self_signed.pem -days 3 -subj /CN=localhost "
                     "-addext subjectAltName=DNS:localhost,IP:127.0.0.1")

    def write(self, name, text):
        config_file(self.folder, name, text)

    def openssl(self, arguments):
        subprocess.run(["openssl", *arguments.split()], cwd=self.folder, check=True,
                       capture_output=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def given(self, name):
        """The --cacert arguments for one of the files."""
        return ["--cacert", wine_path(self.path(name))]


def body(size):
    """Bytes of every value but without the marker of a server-side include, which the chunked
    location would act on."""
    data = bytearray(random.Random(size).randbytes(size))
    at = data.find(b"<!--")
    while at >= 0:
        data[at] = 0x20
        at = data.find(b"<!--", at)
    return bytes(data)


class SystemTlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="lumora-system-tls-")
        cls.certificates = Certificates(cls.scratch)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, True)

    def s_server(self, certificate, *options):
        peer = Peer(self.scratch, lambda port: [
            "openssl", "s_server", "-accept", "127.0.0.1:%d" % port, "-cert", certificate,
            "-key", "server.key", "-www", "-quiet", *options])
        self.addCleanup(peer.stop)
        return peer

    def nginx(self):
        site = os.path.join(self.scratch, "www")
        if not os.path.isdir(site):
            os.makedirs(site)
            os.makedirs(os.path.join(self.scratch, "tmp"))
            with open(os.path.join(site, "big.bin"), "wb") as big:
                big.write(body(5 * 1024 * 1024 + 333))
            with open(os.path.join(site, "small.txt"), "w") as small:
                small.write("small\n")

        def start(port):
            config = config_file(self.scratch, "nginx.conf", NGINX_CONFIG.format(
                dir=self.scratch, port=port, root=site,
                certificate=self.certificates.path("valid.pem"),
                key=self.certificates.path("server.key")))
            return ["/usr/sbin/nginx", "-p", self.scratch, "-c", config, "-e",
                    os.path.join(self.scratch, "error.log")]

        peer = Peer(self.scratch, start)
        self.addCleanup(peer.stop)
        return peer

    def test_verification_accepts_the_authoritys_certificate_and_says_why_it_refuses(self):
        cases = [
            # name, certificate served, host, options, refusal (None: fetched)
            ("signed for the name", "valid.pem", "localhost", "ca.pem", None),
            ("signed for the address", "valid.pem", "127.0.0.1", "ca.pem", None),
            ("authority not given", "valid.pem", "localhost", None,
             "unable to get local issuer certificate"),
            ("another authority given", "valid.pem", "localhost", "self_signed.pem",
             "unable to get local issuer certificate"),
            ("another host's", "other_host.pem", "localhost", "ca.pem", "hostname mismatch"),
            ("another host's, by address", "other_host.pem", "127.0.0.1", "ca.pem",
             "IP address mismatch"),
            ("expired", "expired.pem", "localhost", "ca.pem", "certificate has expired"),
            ("self-signed", "self_signed.pem", "localhost", "ca.pem", "self-signed certificate"),
            ("self-signed, given as the authority", "self_signed.pem", "localhost",
             "self_signed.pem", None),
            ("self-signed, not verified", "self_signed.pem", "localhost", "--insecure", None),
        ]
        servers = {}
        for name, served, host, given, refusal in cases:
            with self.subTest(name):
                if served not in servers:
                    servers[served] = self.s_server(served)
                options = (["--insecure"] if given == "--insecure"
                           else self.certificates.given(given) if given else [])
                status, output, errors = fetch(
                    "--timeout", "20000", *options,
                    "https://%s:%d/" % (host, servers[served].port))
                if refusal is None:
                    self.assertEqual(status, 0, errors)
                    self.assertIn(b"s_server", output)
                else:
                    self.assertEqual(status, 1)
                    self.assertEqual(errors.strip(), VERIFICATION_FAILED + refusal)
                    self.assertEqual(output, b"")

    def test_a_server_of_tls_1_1_alone_is_refused_verified_or_not(self):
        server = self.s_server("valid.pem", "-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0")
        for options in [self.certificates.given("ca.pem"), ["--insecure"]]:
            with self.subTest(options[0]):
                status, output, errors = fetch("--timeout", "20000", *options,
                                               "https://localhost:%d/" % server.port)
                self.assertEqual(status, 1)
                self.assertTrue(errors.startswith("Error connecting with SSL.\r\n"), errors)
                self.assertEqual(output, b"")

    def test_whole_bodies_by_length_and_chunked(self):
        server = self.nginx()
        with open(os.path.join(self.scratch, "www", "big.bin"), "rb") as served:
            expected = served.read()
        for path in ["/big.bin", "/chunked/big.bin"]:
            with self.subTest(path):
                saved = os.path.join(self.scratch, "saved.bin")
                status, _, errors = fetch(
                    "--timeout", "20000", *self.certificates.given("ca.pem"), "-o",
                    wine_path(saved), "https://localhost:%d%s" % (server.port, path))
                self.assertEqual(status, 0, errors)
                with open(saved, "rb") as received:
                    self.assertTrue(received.read() == expected, "the body differs")
                os.remove(saved)

    def test_through_a_proxy_tunnel_and_through_socks_5(self):
        # By address: the proxies resolve the name themselves, maybe to ::1 where none listens.
        server = self.nginx()
        tunnel = Peer(self.scratch, lambda port: [
            "/usr/bin/tinyproxy", "-d", "-c", config_file(
                self.scratch, "tinyproxy.conf",
                TINYPROXY_CONFIG.format(dir=self.scratch, port=port))])
        self.addCleanup(tunnel.stop)
        socks = Peer(self.scratch, lambda port: [
            "/usr/bin/microsocks", "-i", "127.0.0.1", "-p", str(port), "-u", "fetcher", "-P",
            "pa:ss"])
        self.addCleanup(socks.stop)
        routes = [
            ("tunnel", ["--proxy", "127.0.0.1:%d" % tunnel.port]),
            ("SOCKS 5", ["--socks5", "127.0.0.1:%d" % socks.port, "--socks-user",
                         "fetcher:pa:ss"]),
        ]
        for name, options in routes:
            with self.subTest(name):
                status, output, errors = fetch(
                    "--timeout", "20000", *self.certificates.given("ca.pem"), *options,
                    "https://127.0.0.1:%d/small.txt" % server.port)
                self.assertEqual(status, 0, errors)
                self.assertEqual(output, b"small\n")

    def test_a_server_that_stalls_inside_a_record_is_left_by_the_limits(self):
        reply = [b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", b"x" * 1000]
        cases = [
            # name, limit options, exit status, error text
            ("read time-out", ["--timeout", "1500"], 1, "Read Timeout"),
            ("whole-transfer limit", ["--timeout", "60000", "--max-time", "3000"], 28,
             "lumora-fetch: the transfer did not end within --max-time 3000 ms"),
        ]
        for name, limits, expected_status, expected_error in cases:
            with self.subTest(name):
                peer = ScriptedTlsPeer(self.certificates, reply, stall=True)
                status, output, errors = fetch(*limits, *self.certificates.given("ca.pem"),
                                               "https://localhost:%d/" % peer.port)
                self.assertEqual(status, expected_status, errors)
                self.assertIn(expected_error, errors)
                peer.join(RUN_SECONDS)

    def test_a_close_delimited_body_is_whole_only_with_the_closing_alert(self):
        reply = [b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", b"y" * 70000]
        cases = [
            # name, cut without the alert, exit status, error text
            ("closing alert", False, 0, ""),
            ("cut", True, 1, "The connection ended without the server's closing alert"),
        ]
        for name, cut, expected_status, expected_error in cases:
            with self.subTest(name):
                peer = ScriptedTlsPeer(self.certificates, reply, cut=cut)
                saved = os.path.join(self.scratch, "saved.bin")
                status, _, errors = fetch("--timeout", "20000",
                                          *self.certificates.given("ca.pem"), "-o",
                                          wine_path(saved), "https://localhost:%d/" % peer.port)
                self.assertEqual(status, expected_status, errors)
                self.assertIn(expected_error, errors)
                if cut:
                    self.assertFalse(os.path.exists(saved), "a cut body was saved")
                else:
                    with open(saved, "rb") as received:
                        self.assertEqual(received.read(), b"y" * 70000)
                    os.remove(saved)
                peer.join(RUN_SECONDS)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
