"""A signed-in browser's session in headless Chromium behind lighttpd: presented from another address
(the cookie replayed from 127.0.0.2 by an HTTP client) it is refused and ended, so the browser signs
in again; once its lifetime's end has passed it is refused too."""

import http.client
import json
import os
import struct
import subprocess
import threading
import time

from conftest import ADMINISTRATOR, CHROMIUM, GUARDED_NOTES, NODE, SCREENSHOTS

COOKIE = f"kelBaxSession_{ADMINISTRATOR[0]}"


def drive_with_pauses(browser_scripts, steps, on_pause, timeout=180):
    """drive.mjs with its pause steps answered: on_pause[name]() runs while the browser waits."""
    process = subprocess.Popen([NODE, str(browser_scripts / "drive.mjs"), json.dumps({"steps": steps})],
                               cwd=browser_scripts, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env={**os.environ, "KELBAX_CHROMIUM": CHROMIUM})
    output = []
    reader = threading.Thread(target=lambda: output.append(process.stdout.read()))
    reader.start()
    errors = []
    try:
        for line in process.stderr:
            if line.startswith("kelBax-pause: "):
                on_pause[line.split(": ", 1)[1].strip()]()
                process.stdin.write("\n")
                process.stdin.flush()
            else:
                errors.append(line)
        process.stdin.close()
        assert process.wait(timeout=timeout) == 0, "".join(errors)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        reader.join()
    return json.loads(output[0])["steps"]


def signed_in(report):
    return f"Signed in as {ADMINISTRATOR[0]}" in report["text"]


def test_a_session_from_another_address_or_past_its_lifetime_is_refused(browser_scripts, site):
    url = f"http://127.0.0.1:{site.port}/CGIs/kelBaxSignIn.cgi"
    session_file = site.data / "Cookies" / COOKIE
    shot = lambda name, width: {"screenshot": str(SCREENSHOTS / f"session-{name}-{width}.png"), "width": width}
    sign_in = [{"goto": url}, {"fill": {"nickname": ADMINISTRATOR[0], "password": ADMINISTRATOR[1]}},
               {"click": "#sign-in"}]
    replayed = {}

    def steal():
        # What a thief who copied the browser's cookie sends, from another machine's address.
        value = session_file.read_bytes()[4:68].decode("ascii")
        connection = http.client.HTTPConnection("127.0.0.1", site.port, timeout=30, source_address=("127.0.0.2", 0))
        try:
            connection.request("GET", "/CGIs/kelBaxSignIn.cgi", headers={"Cookie": f"{COOKIE}={value}"})
            response = connection.getresponse()
            replayed["status"], replayed["page"] = response.status, response.read().decode()
        finally:
            connection.close()
        replayed["file left"] = session_file.exists()

    def expire():
        content = session_file.read_bytes()
        session_file.write_bytes(struct.pack("=i", int(time.time()) - 5) + content[4:])

    seen = drive_with_pauses(browser_scripts, [
        *sign_in, {"goto": url},
        {"pause": "steal"},
        {"goto": url}, shot("1-refused", 900), shot("1-refused", 390),
        *sign_in,
        {"pause": "expire"},
        {"goto": url},
    ], {"steal": steal, "expire": expire})
    assert signed_in(seen[2]) and signed_in(seen[3])
    # The thief is not signed in, and the stolen session is over for its owner too.
    assert replayed["status"] == 200 and 'name="password"' in replayed["page"], replayed
    assert ADMINISTRATOR[0] not in replayed["page"] and not replayed["file left"]
    after_theft = seen[5]
    assert after_theft["status"] == 200 and not signed_in(after_theft)
    assert {i["name"] for i in after_theft["inputs"] if i["type"] != "hidden"} >= {"nickname", "password"}
    # Signed in again, then past the session's lifetime: refused, back to the form.
    assert signed_in(seen[10])
    expired = seen[12]
    assert expired["status"] == 200 and not signed_in(expired) and "password" in {i["name"] for i in expired["inputs"]}
    assert not session_file.exists()


def test_a_signed_in_browser_gets_the_guarded_folder_and_a_signed_out_one_does_not(drive, guarded):
    for port in (guarded.port, guarded.front_port):
        notes = f"http://127.0.0.1:{port}/private/notes.txt"
        sign_in = f"http://127.0.0.1:{port}/CGIs/kelBaxSignIn.cgi"
        seen = drive([
            {"goto": notes},
            {"goto": sign_in}, {"fill": {"nickname": ADMINISTRATOR[0], "password": ADMINISTRATOR[1]}},
            {"click": "#sign-in"},
            {"goto": notes},
            {"goto": sign_in}, {"click": "#sign-out"},
            {"goto": notes},
        ])
        anonymous, signed_in, protected, signed_out, afterwards = seen[0], seen[3], seen[4], seen[6], seen[7]
        assert anonymous["status"] == 401 and GUARDED_NOTES.strip() not in anonymous["text"], port
        assert f"Signed in as {ADMINISTRATOR[0]}" in signed_in["text"]
        assert protected["status"] == 200 and protected["text"].strip() == GUARDED_NOTES.strip(), protected
        assert protected["headers"]["x-signed-in-as"] == ADMINISTRATOR[0]
        assert "You have signed out." in signed_out["text"]
        assert afterwards["status"] == 401 and GUARDED_NOTES.strip() not in afterwards["text"]
