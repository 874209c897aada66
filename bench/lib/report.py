#!/usr/bin/python3
"""Turns the results of bench/run (hyperfine's JSON files, memory.tsv, sizes.tsv and the parallel
check) into the table of medians, ratios, peak memory and goals; prints it and writes it to the
output file. Whatever follows the line NOTES_MARKER in an existing output file is kept: that is
where the reasons for missed goals are written by hand."""

import argparse
import datetime
import json
import pathlib
import platform
import subprocess

NOTES_MARKER = "<!-- notes: kept when bench/run rewrites this file -->"
MIB = 1024 * 1024


def median_of(results, identifier, index):
    path = results / f"{identifier}.json"
    if not path.exists():
        return None
    entries = json.loads(path.read_text())["results"]
    return entries[index]["median"] if index < len(entries) else None


def milliseconds(value):
    if value is None:
        return "-"
    return f"{value * 1000:.1f} ms" if value < 10 else f"{value:.2f} s"


def mebibytes(kib):
    return "-" if kib is None else f"{kib / 1024:.1f} MiB"


def verdict(met):
    return "-" if met is None else ("met" if met else "**missed**")


def shell(command):
    try:
        return subprocess.run(command, shell=True, capture_output=True, text=True, timeout=10).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return ""


def machine(results):
    cpu = shell("lscpu | sed -n 's/^Model name: *//p' | head -n 1") or platform.processor()
    memory = shell("awk '/^MemTotal/ { printf \"%.0f GiB\", $2 / 1048576 }' /proc/meminfo")
    filesystem = shell(f"df -T {results} | awk 'NR == 2 {{ print $2 }}'")
    load = shell("cut -d' ' -f1-3 /proc/loadavg")
    return (f"{cpu}, {shell('nproc')} cores, {memory}; Linux {platform.release()}; "
            f"build-bench/ on {filesystem or 'an unknown file system'}; load average at the end {load}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--results", required=True, type=pathlib.Path)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("--command", required=True)
    parser.add_argument("--commit", default="unknown")
    parser.add_argument("--awk", default="awk")
    arguments = parser.parse_args()
    results = arguments.results

    sizes = {}
    for line in (results / "sizes.tsv").read_text().splitlines():
        accounts, size = line.split("\t")
        sizes[int(accounts)] = int(size)
    memory = {}
    if (results / "memory.tsv").exists():
        for line in (results / "memory.tsv").read_text().splitlines():
            identifier, kib = line.split("\t")
            memory[identifier] = int(kib)
    counts = sorted(count for count in sizes if count >= 10000)

    rows = []  # (work, accounts, kelBax, anchor, ratio, goal, met)
    missed = []

    def add(work, accounts, kelbax, anchor, ratio_text, goal, met):
        rows.append((work, accounts, kelbax, anchor, ratio_text, goal, verdict(met)))
        if met is False:
            missed.append(f"{work} at {accounts}" if accounts != "-" else work)

    def judged(accounts):
        # The goals hold at 100,000 and 1,000,000 accounts; smaller files are shown for the growth.
        return accounts >= 100000

    def pair(work, identifier, accounts, bound):
        kelbax = median_of(results, identifier, 0)
        anchor = median_of(results, identifier, 1)
        ratio = kelbax / anchor if kelbax and anchor else None
        add(work, f"{accounts:,}", milliseconds(kelbax), milliseconds(anchor),
            "-" if ratio is None else f"{ratio:.2f}", f"at most {bound}" if judged(accounts) else "(not a goal)",
            None if ratio is None or not judged(accounts) else ratio <= bound)

    for count in counts:
        pair("`-a` / `htpasswd -vb` then `htpasswd -b -5`", f"add-{count}", count, 0.25)
    for count in counts:
        pair("`-s` / awk printing the same table", f"show-{count}", count, 0.5)
    for count in counts:
        pair("`-S username=silva` / awk, same case-folded match", f"search-{count}", count, 0.5)
    for count in counts:
        pair("login of the last account / `htpasswd -vb`", f"login-last-{count}", count, 0.5)
    for count in counts:
        pair("maintenance login of the last account (`-l`, refused) / its `-i` login",
             f"maintenance-login-last-{count}", count, 1.1)
    for count in counts:
        first = median_of(results, f"login-first-{count}", 0)
        ten = median_of(results, f"login-first-{count}", 1)
        difference = None if first is None or ten is None else first - ten
        add("login of the first account / the same at 10 accounts, side by side", f"{count:,}", milliseconds(first),
            milliseconds(ten), "-" if difference is None else f"{difference * 1000:+.1f} ms",
            "within 2 ms" if judged(count) else "(not a goal)",
            None if difference is None or not judged(count) else abs(difference) <= 0.002)

    parallel = median_of(results, "parallel-100000", 0)
    check_file = results / "parallel-check.txt"
    check = check_file.read_text().strip() if check_file.exists() else "not checked"
    lost = not check.startswith("nothing lost")
    add("100 parallel `-a` on 100,000 accounts (wall clock)", "100,000", milliseconds(parallel), "-", check,
        "at most 3 s, nothing lost", None if parallel is None else parallel <= 3 and not lost)

    html2cgi = median_of(results, "html2cgi", 0)
    sed = median_of(results, "html2cgi", 1)
    cat = median_of(results, "html2cgi", 2)
    if html2cgi and sed:
        add("html2cgi / sed, 100 MB page", "-", milliseconds(html2cgi), milliseconds(sed), f"{html2cgi / sed:.3f}",
            "at most 0.05", html2cgi / sed <= 0.05)
    if html2cgi and cat:
        add("html2cgi / cat, 100 MB page", "-", milliseconds(html2cgi), milliseconds(cat), f"{html2cgi / cat:.2f}",
            "at most 2", html2cgi / cat <= 2)
    vycgi = median_of(results, "vycgi", 0)
    cgicc = median_of(results, "vycgi", 1)
    if vycgi and cgicc:
        add("vycgi / cgicc, 10 MB body of 50,000 fields", "-", milliseconds(vycgi), milliseconds(cgicc),
            f"{vycgi / cgicc:.2f}", "at most 0.3", vycgi / cgicc <= 0.3)
    if "vycgi" in memory and "cgicc" in memory:
        ratio = memory["vycgi"] / memory["cgicc"]
        add("vycgi / cgicc, peak memory", "-", mebibytes(memory["vycgi"]), mebibytes(memory["cgicc"]),
            f"{ratio:.2f}", "at most 0.5", ratio <= 0.5)

    memory_rows = []
    flat = {"login-first": "login of the first account", "login-last": "login of the last account",
            "show": "`-s`", "search": "`-S`"}
    for count in [10] + counts:
        for prefix, work in list(flat.items()) + [("add", "`-a`"), ("password", "`-p`"), ("name", "`-m`")]:
            kib = memory.get(f"{prefix}-{count}")
            if kib is None:
                continue
            file_size = sizes[count]
            bound = 16 * MIB if prefix in flat else file_size + 16 * MIB
            goal = "at most 16 MiB" if prefix in flat else "at most the file + 16 MiB"
            met = kib * 1024 <= bound if judged(count) else None
            memory_rows.append((work, f"{count:,}", mebibytes(file_size / 1024), mebibytes(kib),
                                f"{kib * 1024 / file_size:.2f}", goal if judged(count) else "(not a goal)",
                                verdict(met)))
            if met is False:
                missed.append(f"peak memory of {work} at {count:,}")
    for identifier in ("html2cgi", "sed", "cat", "vycgi", "cgicc"):
        if identifier in memory:
            memory_rows.append((identifier, "-", "-", mebibytes(memory[identifier]), "-", "-", "-"))

    growth_rows = []
    if len(counts) >= 2:
        small, large = counts[0], counts[-1]
        figures = [("`-a`", "add", 0), ("`-s`", "show", 0), ("`-S`", "search", 0),
                   ("login of the last account", "login-last", 0), ("login of the first account", "login-first", 0)]
        for work, prefix, index in figures:
            a = median_of(results, f"{prefix}-{small}", index)
            b = median_of(results, f"{prefix}-{large}", index)
            if not a or not b:
                continue
            factor = b / a
            # Linear or better: fixed costs (start, crypt) make small files look dear per account.
            met = factor <= 1.25 * large / small
            growth_rows.append((work, f"{small:,} to {large:,}", milliseconds(a), milliseconds(b), f"{factor:.1f}",
                                f"at most {1.25 * large / small:.0f}", verdict(met)))
            if not met:
                missed.append(f"linear growth of {work}")

    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    versions = "; ".join(filter(None, [
        shell("hyperfine --version"),
        shell("dpkg-query -W -f='apache2-utils ${Version}' apache2-utils"),
        f"awk = {arguments.awk}",
        shell("sed --version | head -n 1"),
        shell("dpkg-query -W -f='cgicc ${Version}' libcgicc-dev"),
    ]))
    lines = [
        "# Benchmark results",
        "",
        f"Reproduce with `{arguments.command}` from a clone (see bench/README.md).",
        "",
        f"- Date: {now}; commit {arguments.commit}",
        f"- Machine: {machine(results)}",
        f"- Tools: {versions}",
        "- Medians of hyperfine runs, each pair timed side by side in one hyperfine invocation; ratio = kelBax"
        " / anchor. Peak memory: the largest resident set of three runs (GNU time).",
        "",
        "## Time",
        "",
        "| work | accounts | kelBax | anchor | ratio | goal | |",
        "|---|---|---|---|---|---|---|",
    ]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    lines += ["", "## Peak memory", "",
              "| command | accounts | users file | peak | peak / file | goal | |", "|---|---|---|---|---|---|---|"]
    lines += ["| " + " | ".join(row) + " |" for row in memory_rows]
    if growth_rows:
        lines += ["", "## Growth with the users file", "",
                  "| kelBax figure | accounts | first | last | factor | goal | |", "|---|---|---|---|---|---|---|"]
        lines += ["| " + " | ".join(row) + " |" for row in growth_rows]
    lines += ["", "## Goals missed in this run", ""]
    lines += [f"- {item}" for item in missed] or ["- none"]
    table = "\n".join(lines) + "\n"
    print(table)

    notes = ""
    if arguments.output.exists():
        old = arguments.output.read_text()
        if NOTES_MARKER in old:
            notes = old[old.index(NOTES_MARKER):]
    arguments.output.write_text(table + "\n" + (notes or NOTES_MARKER + "\n"))


if __name__ == "__main__":
    main()
