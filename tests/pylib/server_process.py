"""A test server run as a child process (lighttpd, for the suites that serve CGI programs): waiting
until it takes connections on its loopback port, and stopping it."""

import os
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


LIGHTTPD = "/usr/sbin/lighttpd"


def free_port():
    """A loopback port that nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class LighttpdServer:
    """lighttpd serving the CGI programs under docroot on a free loopback port, its error log (where
    the programs' standard error goes, sanitizer reports included) under logs. A subclass sets
    root, docroot and logs before start()."""

    root = docroot = logs = None
    process = None
    port = None

    def start(self, environment, extra_lines=(), wrapper=None):
        """environment: the variables the CGI programs get; extra_lines: more configuration;
        wrapper(program, *arguments) -> the command line that runs lighttpd (None: as it is). A port
        taken meanwhile by another process is given up for a new one, five times at most."""
        for _ in range(5):
            self.port = free_port()
            config = os.path.join(self.root, "lighttpd.conf")
            pairs = ", ".join(f'"{key}" => "{value}"' for key, value in environment.items())
            lines = [
                f'server.document-root = "{self.docroot}"',
                'server.bind = "127.0.0.1"',
                f"server.port = {self.port}",
                'server.modules = ("mod_cgi", "mod_setenv")',
                'cgi.assign = (".cgi" => "")',
                f"setenv.add-environment = ({pairs})",
                f'server.errorlog = "{self.logs}/error.log"',
                *extra_lines,
            ]
            with open(config, "w") as out:
                out.write("\n".join(lines) + "\n")
            command = [LIGHTTPD, "-D", "-f", str(config)]
            self.process = subprocess.Popen(wrapper(*command) if wrapper else command, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_until_listening(self.process, self.port):
                return
            self.stop()
        raise RuntimeError("lighttpd did not start: " + self.error_log())

    def stop(self):
        stop_process(self.process)
        self.process = None

    def error_log(self):
        try:
            with open(os.path.join(self.logs, "error.log"), errors="replace") as log:
                return log.read()
        except OSError:
            return "(no error log)"
