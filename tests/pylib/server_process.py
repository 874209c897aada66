"""A test server run as a child process (lighttpd, for the suites that serve CGI programs): waiting
until it takes connections on its loopback port, and stopping it."""

import socket
import subprocess
import time


def wait_until_listening(process, port, seconds=15):
    """True once 127.0.0.1:port accepts a connection; False when process ends first or the time
    runs out."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            # Nothing announces that the server listens; its port is tried again shortly.
            time.sleep(0.05)
    return False


def stop_process(process):
    """Terminates process, killing it when it does not go within 10 seconds, and reaps it."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
