"""The shared SMTP catcher, as pytest suites and the C++ helper use it."""

import json
import os
import pathlib
import signal
import smtplib
import subprocess
import sys
import time

import pytest

from smtp_catcher import SmtpCatcher, read_messages

SCRIPT = pathlib.Path(sys.modules["smtp_catcher"].__file__).resolve()
RAW = b"Subject: t\r\n\r\n.leading dot\r\nm\xf6chten\r\nlast\r\n"


def send(port, data=RAW, sender="kelbax@example.org", recipients=("ana@example.net",)):
    with smtplib.SMTP("127.0.0.1", port, local_hostname="client.example", timeout=30) as client:
        client.helo("client.example")
        client.sendmail(sender, list(recipients), data)


def test_in_process_catcher_keeps_envelope_and_exact_bytes():
    with SmtpCatcher() as catcher:
        send(catcher.port)
        send(catcher.port, b"Subject: 2\r\n\r\nsecond\r\n", recipients=("a@x", "b@y"))
        messages = catcher.messages()
        stored = sorted(p.name for p in catcher.directory.iterdir())
        directory = catcher.directory
    assert [m.number for m in messages] == [1, 2]
    first, second = messages
    assert first.helo == "client.example"
    assert first.mail_from == "kelbax@example.org"
    assert first.rcpt_tos == ["ana@example.net"]
    assert first.data == RAW
    assert first.parsed["Subject"] == "t"
    assert second.rcpt_tos == ["a@x", "b@y"]
    assert stored == ["0001.eml", "0001.envelope", "0001.json",
                      "0002.eml", "0002.envelope", "0002.json"]
    assert not directory.exists()


def test_refusing_catcher_answers_550_and_stores_nothing(tmp_path):
    with SmtpCatcher(directory=tmp_path, refuse=True) as catcher:
        with pytest.raises(smtplib.SMTPRecipientsRefused) as refused:
            send(catcher.port)
        assert refused.value.recipients["ana@example.net"][0] == 550
        assert catcher.messages() == []
    assert list(tmp_path.iterdir()) == []


def start_script(directory, *extra):
    process = subprocess.Popen([sys.executable, str(SCRIPT), "--dir", str(directory), *extra],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    port = int(process.stdout.readline())
    return process, port


def test_script_prints_its_port_stores_files_and_stops_on_sigterm(tmp_path):
    process, port = start_script(tmp_path)
    try:
        send(port)
        files = {p.name for p in tmp_path.iterdir()}
        assert files == {"0001.eml", "0001.envelope", "0001.json"}
        assert (tmp_path / "0001.eml").read_bytes() == RAW
        assert (tmp_path / "0001.envelope").read_text() == (
            "helo: client.example\nmail_from: kelbax@example.org\nrcpt_to: ana@example.net\n")
        record = json.loads((tmp_path / "0001.json").read_text())
        assert record["rcpt_tos"] == ["ana@example.net"] and record["eml"] == "0001.eml"
        assert read_messages(tmp_path)[0].data == RAW
    finally:
        process.send_signal(signal.SIGTERM)
        assert process.wait(30) == 0


def test_script_continues_numbering_in_a_used_directory(tmp_path):
    for expected in (1, 2):
        process, port = start_script(tmp_path)
        try:
            send(port)
        finally:
            process.send_signal(signal.SIGINT)
            assert process.wait(30) == 0
        assert read_messages(tmp_path)[-1].number == expected


def is_running(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def test_script_ends_when_the_process_that_started_it_is_gone(tmp_path):
    # The starter hands on the catcher's pid and exits without stopping it.
    starter = subprocess.run(
        [sys.executable, "-c",
         "import subprocess, sys\n"
         "p = subprocess.Popen([sys.executable, sys.argv[1], '--dir', sys.argv[2]],\n"
         "                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)\n"
         "p.stdout.readline()\n"
         "print(p.pid)\n",
         str(SCRIPT), str(tmp_path)],
        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60, check=True)
    pid = int(starter.stdout)
    deadline = time.monotonic() + 30
    while is_running(pid) and time.monotonic() < deadline:
        time.sleep(0.1)
    if is_running(pid):
        os.kill(pid, signal.SIGKILL)
        pytest.fail("the orphaned catcher kept running")
