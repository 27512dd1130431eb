"""Running Windows programs under Wine from the tests, and the small pieces of process and port
handling that the tests' own peers share."""
import os
import socket
import subprocess


def wine_environment(prefix, **settings):
    """The environment of a program under Wine in prefix: no debug output, and no offer to
    install the runtimes a program of ours never needs."""
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree,mshtml=", **settings)


def run_under_wine(program, arguments, environment, timeout, check=False):
    """Runs program under Wine to its end, its output and error text captured."""
    return subprocess.run(["wine", program, *arguments], env=environment, capture_output=True,
                          timeout=timeout, check=check)


def wine_path(path):
    """The path as a program under Wine sees it (drive Z is the root folder)."""
    return "Z:" + path.replace("/", "\\")


def free_port():
    """A loopback port that nothing listens on at the moment of asking."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop_process(process):
    """Asks process to end, so that it can clean up, and kills it if it does not."""
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=5)
