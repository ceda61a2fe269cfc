#!/usr/bin/env python3
"""Runs one command and reports what it cost, as one line of key=value pairs.

  bench_measure.py run [--cwd DIR] [--env NAME=VALUE]... -- CMD...
      CPU seconds (user, sys) and peak memory of the command's process.
  bench_measure.py idle --warmup S --window S [--cwd DIR] [--env NAME=VALUE]... -- CMD...
      CPU share of one core over a window of S seconds that starts after the warm-up, read
      from /proc while the command runs; then waits for it to end by itself.

The figures are the command's own, taken from wait4() on its pid: this script's interpreter and
anything that starts it (xvfb-run) never count. Start the command directly, not through a shell.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime, stime


def environment(pairs):
    env = dict(os.environ)
    for pair in pairs:
        name, _, value = pair.partition("=")
        env[name] = value
    return env


def finish(proc, started, err, extra):
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - started
    code = os.waitstatus_to_exitcode(status)
    proc.returncode = code  # already reaped: keeps Popen from waiting again
    fields = {
        "status": code,
        "user": f"{usage.ru_utime:.3f}",
        "sys": f"{usage.ru_stime:.3f}",
        "cpu": f"{usage.ru_utime + usage.ru_stime:.3f}",
        "wall": f"{wall:.3f}",
        "maxrss_kb": usage.ru_maxrss,
    }
    fields.update(extra)
    print(" ".join(f"{k}={v}" for k, v in fields.items()))
    if code != 0:
        err.seek(0)
        sys.stderr.write(err.read().decode(errors="replace")[-2000:])
    return 0 if code == 0 else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["run", "idle"])
    parser.add_argument("--cwd", default=None)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--warmup", type=float, default=5.0)
    parser.add_argument("--window", type=float, default=30.0)
    parser.add_argument("--stdout", default=None, help="file for the command's standard output")
    if "--" not in sys.argv:
        parser.error("no command: put it after --")
    split = sys.argv.index("--")
    args = parser.parse_args(sys.argv[1:split])
    cmd = sys.argv[split + 1:]
    if not cmd:
        parser.error("no command")
    out = open(args.stdout, "wb") if args.stdout else subprocess.DEVNULL
    err = tempfile.TemporaryFile()
    started = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=args.cwd, env=environment(args.env), stdin=subprocess.DEVNULL,
                            stdout=out, stderr=err)
    extra = {}
    if args.mode == "idle":
        time.sleep(args.warmup)
        before, t0 = cpu_of(proc.pid), time.monotonic()
        time.sleep(args.window)
        after, t1 = cpu_of(proc.pid), time.monotonic()
        extra["idle_cpu_percent"] = f"{100.0 * (after - before) / (t1 - t0):.2f}"
    return finish(proc, started, err, extra)


if __name__ == "__main__":
    sys.exit(main())
