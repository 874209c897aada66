#!/usr/bin/python3
"""check_parallel.py DIR LISTING ACCOUNTS: judges a parallel-add run from kelBax's own outputs.
Every addition must have ended with status 0 and named its new nickname, and the listing of
kelBax -s taken afterwards (the file LISTING) must show every one of them exactly once, among
ACCOUNTS rows in all. Prints one line; exits 1 when anything was lost."""

import pathlib
import re
import sys


def main():
    directory = pathlib.Path(sys.argv[1]) / "parallel"
    listing = pathlib.Path(sys.argv[2]).read_bytes().decode("latin-1").splitlines()
    expected_rows = int(sys.argv[3])
    problems = []
    nicknames = []
    for status_file in sorted(directory.glob("*.status")):
        code = status_file.stem
        output = (directory / f"{code}.out").read_bytes().decode("latin-1")
        status = status_file.read_text().strip()
        nickname = f"many.parallel{code}"
        if status != "0" or not output.rstrip().endswith(f" {nickname}."):
            problems.append(f"{code}: status {status}, output {output.strip()[-120:]!r}")
        nicknames.append(nickname)
    rows = [line.split()[1] for line in listing if re.match(r"^ *\d+\. ", line)]
    count_line = [line for line in listing if line.strip().endswith("Result(s).")]
    shown = {}
    for nickname in rows:
        shown[nickname] = shown.get(nickname, 0) + 1
    for nickname in nicknames:
        if shown.get(nickname, 0) != 1:
            problems.append(f"{nickname} listed {shown.get(nickname, 0)} times")
    if len(rows) != expected_rows or not count_line or count_line[0].split()[0] != str(expected_rows):
        problems.append(f"{len(rows)} rows listed ({count_line!r}), {expected_rows} expected")
    if not nicknames:
        problems.append("no addition ran")
    if problems:
        print(f"LOST: {len(problems)} problems; " + "; ".join(problems[:5]))
        sys.exit(1)
    print(f"nothing lost: {len(nicknames)} additions succeeded, each listed once among {len(rows)} rows")


if __name__ == "__main__":
    main()
