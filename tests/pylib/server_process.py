"""Test servers run as child processes (lighttpd, and nginx with fcgiwrap, for the suites that serve CGI
programs): waiting until they take connections on their loopback port or socket, and stopping them."""

import os
import pwd
import signal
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


def stop_group(process):
    """Stops process and every process of its group (it was started with a session of its own):
    SIGTERM, then SIGKILL to whatever is left after 10 seconds; reaps process."""
    group = process.pid
    try:
        os.killpg(group, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    # The workers are not this process's children: the group is killed rather than waited for.
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass
    if process.poll() is None:
        process.wait()


NGINX = "/usr/sbin/nginx"
FCGIWRAP = "/usr/sbin/fcgiwrap"


class NginxServer:
    """nginx on a free loopback port serving docroot, with the CGI programs under /CGIs/ run by
    fcgiwrap on a Unix socket in root, both as the user who runs the tests (a root run keeps nginx's
    workers root too, so that they reach the scratch files). Logs (nginx's error log, and what the
    programs write to standard error) under logs. A subclass or the caller sets root, docroot and
    logs before start()."""

    root = docroot = logs = None
    process = fcgiwrap = None
    port = None

    @property
    def fastcgi_socket(self):
        return os.path.join(self.root, "fcgiwrap.socket")

    def fastcgi_lines(self, environment, script=None):
        """The lines of a location that hands the request to fcgiwrap: the CGI parameters, then
        environment as parameters, and the program: script, or the file the URL names."""
        # Debian's fastcgi_params, but for HTTP_HOST: Debian gives the host without its port ($host),
        # which the pages' Origin check then takes for another site on this free port. A parameter
        # given twice reaches the program twice, and getenv takes the first, so it is not included.
        parameters = {
            "QUERY_STRING": "$query_string", "REQUEST_METHOD": "$request_method", "CONTENT_TYPE": "$content_type",
            "CONTENT_LENGTH": "$content_length", "SCRIPT_NAME": "$fastcgi_script_name",
            "REQUEST_URI": "$request_uri", "DOCUMENT_URI": "$document_uri", "DOCUMENT_ROOT": "$document_root",
            "SERVER_PROTOCOL": "$server_protocol", "REQUEST_SCHEME": "$scheme", "GATEWAY_INTERFACE": "CGI/1.1",
            "SERVER_SOFTWARE": "nginx/$nginx_version", "REMOTE_ADDR": "$remote_addr", "REMOTE_PORT": "$remote_port",
            "SERVER_ADDR": "$server_addr", "SERVER_PORT": "$server_port", "SERVER_NAME": "$server_name",
            "HTTP_HOST": "$host:$server_port",
        }
        lines = [f"fastcgi_pass unix:{self.fastcgi_socket};", "fastcgi_param HTTPS $https if_not_empty;"]
        lines += [f"fastcgi_param {key} {value};" for key, value in parameters.items()]
        lines += [f'fastcgi_param {key} "{value}";' for key, value in environment.items()]
        target = script or "$document_root$fastcgi_script_name"
        lines.append(f"fastcgi_param SCRIPT_FILENAME {target};")
        return lines

    def start(self, environment, server_lines=()):
        """environment: the variables the CGI programs get (as FastCGI parameters); server_lines:
        more lines inside the server block (locations, most often). A port taken meanwhile by
        another process is given up for a new one, five times at most."""
        self._start_fcgiwrap()
        for _ in range(5):
            self.port = free_port()
            config = os.path.join(self.root, "nginx.conf")
            temporary = os.path.join(self.root, "nginx-temp")
            os.makedirs(temporary, exist_ok=True)
            user = f"user {pwd.getpwuid(os.geteuid()).pw_name};" if os.geteuid() == 0 else ""
            lines = [
                user,
                "daemon off;",
                "worker_processes 1;",
                f"pid {self.root}/nginx.pid;",
                f"error_log {self.logs}/nginx-error.log info;",
                "events { worker_connections 64; }",
                "http {",
                "  access_log off;",
                *(f"  {kind}_temp_path {temporary}/{kind};" for kind in ("client_body", "proxy", "fastcgi",
                                                                         "uwsgi", "scgi")),
                "  include /etc/nginx/mime.types;",
                "  server {",
                f"    listen 127.0.0.1:{self.port};",
                "    server_name 127.0.0.1;",
                f"    root {self.docroot};",
                "    location /CGIs/ {",
                *(f"      {line}" for line in self.fastcgi_lines(environment)),
                "    }",
                *(f"    {line}" for line in server_lines),
                "  }",
                "}",
            ]
            with open(config, "w") as out:
                out.write("\n".join(lines) + "\n")
            # -e: the error log from the start, before the configuration names it.
            command = [NGINX, "-p", str(self.root), "-e", f"{self.logs}/nginx-error.log", "-c", config]
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            if wait_until_listening(self.process, self.port):
                return
            stop_process(self.process)
            self.process = None
        self.stop()
        raise RuntimeError("nginx did not start: " + self.error_log())

    def _start_fcgiwrap(self):
        if os.path.exists(self.fastcgi_socket):
            os.unlink(self.fastcgi_socket)
        # The socket is bound and listening before fcgiwrap starts (the FastCGI convention: it takes
        # it as its descriptor 0), so nginx's first request waits in its backlog, and nothing has to
        # watch for fcgiwrap to be ready. As open as fcgiwrap's own socket would be: the folder
        # around it is the test's.
        listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listening.bind(self.fastcgi_socket)
            os.chmod(self.fastcgi_socket, 0o666)
            listening.listen(16)
            with open(os.path.join(self.logs, "fcgiwrap.log"), "ab") as log:
                # Two processes: a page and the check it may need at the same time.
                # Its own environment reaches every program it runs: only what a web server's would hold.
                # A group of its own: the workers it forks outlive it unless the group is stopped.
                self.fcgiwrap = subprocess.Popen([FCGIWRAP, "-c", "2"], stdin=listening, stdout=log, stderr=log,
                                                 env={"PATH": "/usr/bin:/bin"}, start_new_session=True)
        finally:
            listening.close()

    def stop(self):
        # nginx's master stops its worker on SIGTERM (a fast shutdown) and waits for it.
        stop_process(self.process)
        self.process = None
        if self.fcgiwrap is not None:
            stop_group(self.fcgiwrap)
            self.fcgiwrap = None

    def error_log(self):
        texts = []
        for name in ("nginx-error.log", "fcgiwrap.log"):
            try:
                with open(os.path.join(self.logs, name), errors="replace") as log:
                    texts.append(log.read())
            except OSError:
                texts.append(f"(no {name})")
        return "\n".join(texts)
