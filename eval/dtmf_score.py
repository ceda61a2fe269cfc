"""Scores what DTMF receivers heard against the digits each recording holds (NAME.expect).

    dtmf_score.py RECORDINGS_FOLDER HEARD

HEARD is dtmf_receivers' output (receiver, file, digit, start a line, tab-separated) or a
tonescan batch report in CSV. A digit heard counts as found when a digit of the same key was
sent within 100 ms of where it was heard (SpanDSP tells a digit some 40 ms in); every other digit heard is a false one.
"""
import csv
import os
import sys


def expected(folder):
    sent = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".expect"):
            with open(os.path.join(folder, name)) as f:
                sent[name[:-7]] = [(d, float(t)) for d, t in (line.split() for line in f if line.strip())]
    return sent


def heard(path):
    by = {}
    with open(path) as f:
        if f.readline().startswith("file,"):
            f.seek(0)
            for row in csv.DictReader(f):
                if row["kind"] == "dtmf":
                    by.setdefault("batch", {}).setdefault(key(row["file"]), []).append((row["value"], float(row["offset_s"])))
            return by
        f.seek(0)
        for line in f:
            receiver, file, digit, start = line.rstrip("\n").split("\t")
            heard_here = by.setdefault(receiver, {}).setdefault(key(file), [])
            if digit:
                heard_here.append((digit, float(start)))
    return by


def key(file):
    return os.path.splitext(os.path.basename(file))[0]


def score(sent, got):
    used = [False] * len(sent)
    found, false, worst = 0, 0, 0.0
    for digit, start in got:
        match = next((i for i, (d, t) in enumerate(sent) if not used[i] and d == digit and abs(t - start) <= 0.1), None)
        if match is None:
            false += 1
            continue
        used[match] = True
        found += 1
        worst = max(worst, abs(sent[match][1] - start))
    return found, false, worst


def main():
    sent = expected(sys.argv[1])
    for receiver, files in heard(sys.argv[2]).items():
        print(f"## {receiver}")
        print(f"{'recording':28} {'sent':>5} {'found':>5} {'false':>5} {'worst start (ms)':>17}")
        for name, digits in sent.items():
            found, false, worst = score(digits, files.get(name, []))
            print(f"{name:28} {len(digits):5} {found:5} {false:5} {worst * 1000:17.1f}")
        print()


main()
