#!/usr/bin/env python3
"""Scores the CTCSS rows of a tonescan batch report against the truth files beside the
recordings (eval/ctcss_recordings.py). Per recording: bursts, bursts reported as themselves
within 0.5 s and within 1 s of their start, rows naming another tone during a burst, rows outside
every burst (false), further rows of a burst's own tone (repeated), and the largest start error.

Usage: eval/ctcss_score.py REPORT.csv FOLDER
"""
import csv
import os
import sys
from collections import defaultdict


def load_truth(path):
    bursts = []
    with open(path) as f:
        for line in f:
            start, end, tone = line.split()
            bursts.append((float(start), float(end), tone))
    return bursts


def score(bursts, rows):
    found = {}
    other = false = repeated = 0
    for offset, value in rows:
        near = [b for b in bursts if b[0] - 0.5 <= offset <= b[1]]
        mine = [b for b in near if b[2] == value]
        if mine:
            b = mine[0]
            if b in found:
                repeated += 1
            else:
                found[b] = offset - b[0]
        elif near:
            other += 1
        else:
            false += 1
    errors = [abs(e) for e in found.values()]
    return {
        "bursts": len(bursts),
        "in_0.5s": sum(e <= 0.5 for e in errors),
        "in_1s": sum(e <= 1.0 for e in errors),
        "other": other,
        "false": false,
        "repeated": repeated,
        "worst_s": max(errors) if errors else 0.0,
    }


def main():
    report, folder = sys.argv[1], sys.argv[2]
    rows = defaultdict(list)
    with open(report) as f:
        for row in csv.DictReader(f):
            if row["kind"] == "ctcss":
                rows[os.path.basename(row["file"])].append((float(row["offset_s"]), row["value"]))
    names = sorted(n for n in os.listdir(folder) if n.endswith(".wav"))
    print(f"{'recording':<16} {'bursts':>6} {'<0.5s':>6} {'<1s':>6} {'other':>6} {'false':>6} {'again':>6} {'worst':>6}")
    for name in names:
        s = score(load_truth(os.path.join(folder, name[:-4] + ".truth")), rows.get(name, []))
        print(f"{name[:-4]:<16} {s['bursts']:>6} {s['in_0.5s']:>6} {s['in_1s']:>6} {s['other']:>6} {s['false']:>6} "
              f"{s['repeated']:>6} {s['worst_s']:>6.2f}")


if __name__ == "__main__":
    main()
