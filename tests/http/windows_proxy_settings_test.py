#!/usr/bin/env python3
"""lumora-fetch.exe under Wine following the current user's proxy settings: the fixed proxy and
its bypass list, a proxy auto-configuration script, auto-detection that finds none, and settings
that cannot be used. The settings are written into a copy of the Wine prefix of the test's own
(its files linked, its registry copied), so that the other tests in the prefix never see them.
The proxy is a scripted one on 127.0.0.1 that answers every request itself and serves the
auto-configuration script; the hosts under test are names that resolve nowhere, so a request
that goes direct fails and is never seen by the proxy.

    windows_proxy_settings_test.py <lumora-fetch.exe> <Wine prefix>
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_programs import (  # noqa: E402 (found through the path set above)
    free_port, run_under_wine, wine_environment)

FETCH, PREFIX = sys.argv[1:3]
RUN_SECONDS = 60
CONNECTIONS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"
# The flags of the settings record: which of its parts are in force.
DIRECT, FIXED_PROXY, SCRIPT_URL, AUTO_DETECT = 1, 2, 4, 8
PROXY_BODY = b"answered by the proxy\n"
SCRIPT = b"""function FindProxyForURL(url, host) {
  if (dnsDomainIs(host, ".bypassed.test")) return "DIRECT";
  return "PROXY 127.0.0.1:%d";
}
"""


def copy_prefix(prefix):
    """A copy of the prefix beside it: its files hard-linked where the file system allows,
    its registry files copied, since Wine rewrites them."""
    copy = tempfile.mkdtemp(prefix="proxy-settings-", dir=os.path.dirname(prefix))

    def link(source, target):
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)

    shutil.copytree(os.path.join(prefix, "drive_c"), os.path.join(copy, "drive_c"),
                    symlinks=True, copy_function=link)
    shutil.copytree(os.path.join(prefix, "dosdevices"), os.path.join(copy, "dosdevices"),
                    symlinks=True)
    for name in ["system.reg", "user.reg", "userdef.reg", ".update-timestamp"]:
        if os.path.exists(os.path.join(prefix, name)):
            shutil.copy2(os.path.join(prefix, name), os.path.join(copy, name))
    return copy


def settings_record(flags, proxy="", bypass="", script_url=""):
    """The binary record in which the system keeps a connection's proxy settings."""
    record = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, bypass, script_url):
        data = text.encode("ascii")
        record += struct.pack("<I", len(data)) + data
    return record + bytes(32)


class ScriptedProxy(threading.Thread):
    """Answers every request on its own and remembers each request line; serves the
    auto-configuration script at /proxy.pac."""

    def __init__(self):
        super().__init__(daemon=True)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.requests = []
        self.lock = threading.Lock()
        self.start()

    def run(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def serve(self, connection):
        with connection:
            connection.settimeout(RUN_SECONDS)
            head = b""
            try:
                while b"\r\n\r\n" not in head:
                    data = connection.recv(4096)
                    if not data:
                        return
                    head += data
                line = head.split(b"\r\n", 1)[0].decode("latin-1")
                with self.lock:
                    self.requests.append(line)
                body = (SCRIPT % self.port if line.split(" ")[1] == "/proxy.pac"
                        else PROXY_BODY)
                connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n"
                                   b"Connection: close\r\n\r\n" % len(body) + body)
            except OSError:
                pass

    def taken(self):
        """The request lines seen since the last call."""
        with self.lock:
            seen, self.requests = self.requests, []
        return seen

    def stop(self):
        self.listener.close()


class WindowsProxySettingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = copy_prefix(PREFIX)
        cls.environment = wine_environment(cls.prefix)
        for name in ["http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                     "no_proxy", "NO_PROXY"]:
            cls.environment.pop(name, None)
        cls.proxy = ScriptedProxy()
        # One Wine server for the whole test, instead of one started for each program run (it
        # outlives a test that ends early by half a minute at most). The first program starts
        # Wine's background services, which stay with the server: neither is given a pipe of
        # ours, or reading a program's output would wait for them.
        subprocess.run(["wineserver", "-p30"], env=cls.environment, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=RUN_SECONDS)
        subprocess.run(["wine", "reg", "query", CONNECTIONS_KEY], env=cls.environment,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=RUN_SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        subprocess.run(["wineserver", "-k"], env=cls.environment, capture_output=True,
                       timeout=RUN_SECONDS)
        shutil.rmtree(cls.prefix, True)

    def set_settings(self, *record):
        subprocess.run(["wine", "reg", "add", CONNECTIONS_KEY, "/v", "DefaultConnectionSettings",
                        "/t", "REG_BINARY", "/d", settings_record(*record).hex(), "/f"],
                       env=self.environment, check=True, capture_output=True,
                       timeout=RUN_SECONDS)
        self.proxy.taken()

    def fetch(self, *arguments):
        """Runs lumora-fetch.exe; its exit status, output and error text."""
        run = run_under_wine(FETCH, ["--timeout", "20000", *arguments], self.environment,
                             RUN_SECONDS)
        return run.returncode, run.stdout, run.stderr.decode("utf-8", "replace")

    def assert_through_proxy(self, host, path):
        status, output, errors = self.fetch("http://%s%s" % (host, path))
        self.assertEqual(status, 0, errors)
        self.assertEqual(output, PROXY_BODY)
        self.assertIn("GET http://%s:80%s HTTP/1.1" % (host, path), self.proxy.taken())

    def assert_direct(self, url):
        """The host resolves nowhere: going direct fails before any request is sent."""
        status, output, errors = self.fetch(url)
        self.assertEqual(status, 1, errors)
        self.assertEqual(output, b"")
        self.assertEqual([line for line in self.proxy.taken() if "/proxy.pac" not in line], [])

    def test_fixed_proxy_and_its_bypass_list(self):
        proxy = "127.0.0.1:%d" % self.proxy.port
        cases = [
            # name, proxy entry
            ("one proxy", proxy),
            ("per scheme", "ftp=127.0.0.1:1;http=%s" % proxy),
        ]
        for name, entry in cases:
            with self.subTest(name):
                self.set_settings(FIXED_PROXY, entry, "<local>;*.bypassed.test")
                self.assert_through_proxy("files.proxied.test", "/setup.exe")
                self.assert_direct("http://files.bypassed.test/setup.exe")
                self.assert_direct("http://intranet/setup.exe")
        with self.subTest("--noproxy"):
            status, _, errors = self.fetch("--noproxy", "proxied.test",
                                           "http://files.proxied.test/setup.exe")
            self.assertEqual(status, 1, errors)
            self.assertEqual(self.proxy.taken(), [])

    def test_auto_configuration_script_decides_first(self):
        script_url = "http://127.0.0.1:%d/proxy.pac" % self.proxy.port
        # The fixed proxy would go nowhere: the script's answer is the one taken.
        self.set_settings(SCRIPT_URL | FIXED_PROXY, "127.0.0.1:%d" % free_port(), "",
                          script_url)
        self.assert_through_proxy("files.proxied.test", "/setup.exe")
        self.assert_direct("http://files.bypassed.test/setup.exe")

    def test_auto_detection_that_finds_no_script_leaves_the_fixed_proxy(self):
        self.set_settings(AUTO_DETECT | FIXED_PROXY, "127.0.0.1:%d" % self.proxy.port)
        self.assert_through_proxy("files.proxied.test", "/setup.exe")

    def test_settings_that_cannot_be_used_stop_before_any_request(self):
        script_url = "http://127.0.0.1:%d/proxy.pac" % free_port()
        cases = [
            # name, settings, error text
            ("script not reachable", (SCRIPT_URL, "", "", script_url),
             'The proxy auto-configuration script "%s" could not be used: ' % script_url),
            ("SOCKS proxy alone", (FIXED_PROXY, "socks=127.0.0.1:%d" % self.proxy.port),
             'The proxy "socks=127.0.0.1:%d" in the current user\'s proxy '
             "settings is a SOCKS proxy, which is not supported (only http proxies are)"
             % self.proxy.port),
        ]
        for name, settings, message in cases:
            with self.subTest(name):
                self.set_settings(*settings)
                status, output, errors = self.fetch("http://files.proxied.test/setup.exe")
                self.assertEqual(status, 1, errors)
                self.assertIn(message, errors)
                self.assertEqual(output, b"")
                self.assertEqual(self.proxy.taken(), [])

    def test_loopback_goes_direct_whatever_the_settings(self):
        self.set_settings(FIXED_PROXY, "127.0.0.1:%d" % free_port())
        with socket.create_server(("127.0.0.1", 0)) as server:
            port = server.getsockname()[1]

            def answer():
                try:
                    connection, _ = server.accept()
                except OSError:
                    return
                with connection:
                    connection.settimeout(RUN_SECONDS)
                    connection.recv(4096)
                    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n"
                                       b"Connection: close\r\n\r\ndirect\n")

            answering = threading.Thread(target=answer, daemon=True)
            answering.start()
            status, output, errors = self.fetch("http://127.0.0.1:%d/" % port)
            if answering.is_alive():
                server.shutdown(socket.SHUT_RDWR)  # ends the wait of a request never sent
            answering.join(RUN_SECONDS)
        self.assertEqual(status, 0, errors)
        self.assertEqual(output, b"direct\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
