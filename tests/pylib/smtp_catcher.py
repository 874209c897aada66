#!/usr/bin/python3
"""A local SMTP server for tests: it accepts mail on 127.0.0.1 and stores every message it gets.

As a script (run it with /usr/bin/python3, where aiosmtpd is installed):

    /usr/bin/python3 smtp_catcher.py --dir DIR [--port N] [--refuse]

It prints the port it listens on and a newline on standard output once it accepts connections,
then serves until SIGTERM or SIGINT, or until the process that started it is gone. It never reads
standard input. --port 0 (the default) takes a free port. --refuse answers every RCPT with 550, so
no message is ever accepted.

From pytest:

    with SmtpCatcher() as catcher:          # or SmtpCatcher(refuse=True), SmtpCatcher(directory=d)
                                            # SmtpCatcher(refuse={"a@x.org"}) refuses those only
        run_something(port=catcher.port)
        for message in catcher.messages():   # CaughtMessage, in arrival order
            message.mail_from, message.rcpt_tos, message.data, message.parsed["Subject"]

Files in DIR, numbered in arrival order from 0001, all in place before the server answers the end
of data (so a client that has its "250" can look at once):

    NNNN.eml       the message data exactly as received, once the end marker is taken off and
                   dot-stuffing undone (CRLF line ends and 8-bit bytes are kept as they came)
    NNNN.envelope  lines "helo: NAME", "mail_from: ADDRESS" and one "rcpt_to: ADDRESS" per recipient
    NNNN.json      {"helo", "mail_from", "rcpt_tos", "eml", "data_base64"}; written last, so a
                   message whose .json exists is complete
"""

import argparse
import asyncio
import base64
import dataclasses
import email
import email.message
import email.policy
import json
import logging
import os
import pathlib
import signal
import sys
import tempfile
import threading

from aiosmtpd.smtp import SMTP

_SERVER_NAME = "smtp-catcher.test"


def _write_atomically(path: pathlib.Path, content: bytes) -> None:
    temporary = path.with_name(path.name + ".part")
    temporary.write_bytes(content)
    os.replace(temporary, path)


def _address_text(address: str) -> str:
    # Addresses come from the wire; a line break would break the envelope file's format.
    return address.replace("\r", " ").replace("\n", " ")


class _Handler:
    def __init__(self, directory: pathlib.Path, refuse: bool, on_message=None):
        self.directory = directory
        self.refuse = refuse
        self.on_message = on_message
        numbers = [int(p.stem) for p in directory.glob("[0-9][0-9][0-9][0-9].json")]
        self.count = max(numbers, default=0)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # refuse is True for every recipient, or the addresses refused.
        if self.refuse is True or (self.refuse and address in self.refuse):
            return "550 5.7.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = "%04d" % self.count
        data = envelope.original_content or b""
        helo = session.host_name or ""
        mail_from = envelope.mail_from or ""
        _write_atomically(self.directory / (stem + ".eml"), data)
        lines = ["helo: " + _address_text(helo), "mail_from: " + _address_text(mail_from)]
        lines += ["rcpt_to: " + _address_text(r) for r in envelope.rcpt_tos]
        _write_atomically(self.directory / (stem + ".envelope"),
                          ("\n".join(lines) + "\n").encode("utf-8", "surrogateescape"))
        record = {
            "helo": helo,
            "mail_from": mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "eml": stem + ".eml",
            "data_base64": base64.b64encode(data).decode("ascii"),
        }
        _write_atomically(self.directory / (stem + ".json"),
                          json.dumps(record, indent=1).encode("utf-8", "surrogateescape"))
        if self.on_message is not None:
            self.on_message()
        return "250 2.0.0 Message accepted"


async def _serve(directory: pathlib.Path, port: int, refuse: bool, on_ready, stop: asyncio.Event,
                 on_message=None):
    loop = asyncio.get_running_loop()
    handler = _Handler(directory, refuse, on_message)
    server = await loop.create_server(
        lambda: SMTP(handler, hostname=_SERVER_NAME, ident="smtp-catcher"),
        host="127.0.0.1", port=port)
    try:
        on_ready(server.sockets[0].getsockname()[1])
        await stop.wait()
    finally:
        server.close()
        await server.wait_closed()


@dataclasses.dataclass
class CaughtMessage:
    number: int
    helo: str
    mail_from: str
    rcpt_tos: list
    data: bytes

    @property
    def parsed(self) -> email.message.EmailMessage:
        return email.message_from_bytes(self.data, policy=email.policy.default)


def read_messages(directory) -> list:
    """The complete messages stored in directory, in arrival order."""
    directory = pathlib.Path(directory)
    messages = []
    for record_path in sorted(directory.glob("[0-9][0-9][0-9][0-9].json")):
        record = json.loads(record_path.read_bytes().decode("utf-8", "surrogateescape"))
        messages.append(CaughtMessage(
            number=int(record_path.stem),
            helo=record["helo"],
            mail_from=record["mail_from"],
            rcpt_tos=list(record["rcpt_tos"]),
            data=base64.b64decode(record["data_base64"]),
        ))
    return messages


class SmtpCatcher:
    """The catcher in a thread of the calling process; a context manager."""

    def __init__(self, directory=None, refuse: bool = False, port: int = 0):
        self._own_directory = None
        if directory is None:
            self._own_directory = tempfile.TemporaryDirectory(prefix="smtp-catcher-")
            directory = self._own_directory.name
        self.directory = pathlib.Path(directory)
        self.refuse = refuse
        self.port = None
        self._requested_port = port
        self._thread = None
        self._loop = None
        self._stop = None
        # Notified each time a message is stored, for wait_for_messages.
        self._arrived = threading.Condition()

    def start(self) -> "SmtpCatcher":
        ready = threading.Event()
        failure = []

        def on_ready(port):
            self.port = port
            ready.set()

        def run():
            async def main():
                self._loop = asyncio.get_running_loop()
                self._stop = asyncio.Event()
                await _serve(self.directory, self._requested_port, self.refuse, on_ready, self._stop,
                             self._notify_arrival)

            try:
                asyncio.run(main())
            except BaseException as error:  # reported to the starting thread
                failure.append(error)
                ready.set()

        self._thread = threading.Thread(target=run, name="smtp-catcher", daemon=True)
        self._thread.start()
        if not ready.wait(30) or failure:
            self.stop()
            raise RuntimeError("SMTP catcher did not start: %r" % (failure[:1],))
        return self

    def stop(self) -> None:
        if self._thread is not None:
            if self._loop is not None and self._stop is not None and self._thread.is_alive():
                self._loop.call_soon_threadsafe(self._stop.set)
            self._thread.join(30)
            self._thread = None
        if self._own_directory is not None:
            self._own_directory.cleanup()
            self._own_directory = None

    def messages(self) -> list:
        return read_messages(self.directory)

    def _notify_arrival(self) -> None:
        with self._arrived:
            self._arrived.notify_all()

    def wait_for_messages(self, enough, timeout: float = 30) -> list:
        """The messages once enough(messages) holds, woken by each arrival; what there is when the
        timeout passes first (for mail a program sends after it has answered)."""
        with self._arrived:
            self._arrived.wait_for(lambda: enough(self.messages()), timeout)
        return self.messages()

    def __enter__(self) -> "SmtpCatcher":
        return self.start()

    def __exit__(self, *exc_info) -> None:
        self.stop()


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Local SMTP server that stores what it receives.")
    parser.add_argument("--dir", required=True, type=pathlib.Path,
                        help="directory for the received messages (created if missing)")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    parser.add_argument("--refuse", action="store_true", help="answer every RCPT with 550")
    options = parser.parse_args(argv)
    options.dir.mkdir(parents=True, exist_ok=True)
    logging.basicConfig(stream=sys.stderr, level=logging.WARNING)

    async def run():
        loop = asyncio.get_running_loop()
        stop = asyncio.Event()
        for signal_number in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(signal_number, stop.set)
        parent = os.getppid()

        async def watch_parent():
            # A test that dies without stopping us must not leave a server holding its pipes.
            while not stop.is_set():
                if os.getppid() != parent:
                    stop.set()
                await asyncio.sleep(0.5)

        def on_ready(port):
            sys.stdout.write("%d\n" % port)
            sys.stdout.flush()

        watcher = asyncio.create_task(watch_parent())
        try:
            await _serve(options.dir, options.port, options.refuse, on_ready, stop)
        finally:
            watcher.cancel()

    asyncio.run(run())
    return 0


if __name__ == "__main__":
    sys.exit(main())
