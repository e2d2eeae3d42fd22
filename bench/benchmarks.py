#!/usr/bin/env python3
"""The benchmarks of vt_zezezo. Every figure is the median of several runs and is shown beside a
reference measured in the same run, as a ratio; nothing here asserts a time."""

import argparse
import datetime
import os
import platform
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


class Row:
    def __init__(self, name, value, unit, reference_name, reference, target=""):
        self.name, self.value, self.unit = name, value, unit
        self.reference_name, self.reference, self.target = reference_name, reference, target

    @property
    def ratio(self):
        return self.value / self.reference if self.reference else float("nan")


def median_of(runs, measure):
    values = [measure() for _ in range(runs)]
    return [statistics.median(column) for column in zip(*values)]


def tool_env(home):
    env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen")
    env.pop("HOMEDRIVE", None)
    env.pop("HOMEPATH", None)
    return env


def catches_term(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return (int(line.split()[1], 16) >> (signal.SIGTERM - 1)) & 1
    except FileNotFoundError:
        pass
    return 0


def start_and_stop(program):
    """Seconds from process start until its event loop runs (its SIGTERM handler is in place), and peak RSS."""
    with tempfile.TemporaryDirectory() as home:
        started = time.perf_counter()
        process = subprocess.Popen([program], env=tool_env(home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not catches_term(process.pid):
            if process.poll() is not None:
                raise RuntimeError(f"{program} ended early")
            time.sleep(0.001)
        ready = time.perf_counter() - started
        process.send_signal(signal.SIGTERM)
        _, _, usage = os.wait4(process.pid, 0)
        return ready, usage.ru_maxrss / 1024.0


def bench_startup(build, runs):
    tool = median_of(runs, lambda: start_and_stop(os.path.join(build, "bin", "vt_zezezo")))
    reference = median_of(runs, lambda: start_and_stop(os.path.join(build, "bin", "qt_reference_window")))
    return [
        Row("start-up to panel displayed", tool[0], "s", "empty Qt window", reference[0]),
        Row("peak memory (RSS) at start-up", tool[1], "MiB", "empty Qt window", reference[1]),
    ]


def bench_delay(build, runs, seconds):
    def once():
        out = subprocess.run([os.path.join(build, "bin", "delay_bench"), str(seconds)], capture_output=True,
                             text=True, check=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
        values = dict(re.findall(r"(\w+)=([0-9.]+)", out))
        return float(values["cpu"]), float(values["wall"])
    cpu, wall = median_of(runs, once)
    return [
        Row(f"CPU during a {seconds:g} s wait", cpu, "s", "its wall time", wall, "< 1 %"),
        Row(f"wall time of a {seconds:g} s wait", wall, "s", "time asked", seconds, ">= 1, close to 1"),
    ]


def machine():
    cpu = "unknown cpu"
    try:
        with open("/proc/cpuinfo") as info:
            cpu = next(line.split(":", 1)[1].strip() for line in info if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return f"{platform.node()}: {cpu}, {os.cpu_count()} cores, {platform.system()} {platform.release()}"


def table(rows):
    lines = ["| benchmark | value | reference | ratio | target |", "|---|---|---|---|---|"]
    for r in rows:
        lines.append(f"| {r.name} | {r.value:.4g} {r.unit} | {r.reference_name}: {r.reference:.4g} {r.unit} "
                     f"| {r.ratio:.4f} | {r.target} |")
    return "\n".join(lines)


def update_results(text):
    path = os.path.join(HERE, "RESULTS.md")
    header = "# Benchmark results\n\nMade by `bench/run`; the newest run first. Each figure is a median of several runs.\n"
    old = ""
    if os.path.exists(path):
        with open(path) as f:
            old = f.read()
        old = old[len(header):] if old.startswith(header) else old
    with open(path, "w") as f:
        f.write(header + "\n" + text + "\n" + old)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--wait", type=float, default=15.0, help="length of the measured wait in seconds")
    parser.add_argument("--no-update", action="store_true", help="print only; leave RESULTS.md alone")
    args = parser.parse_args()

    rows = []
    rows += bench_startup(args.build, args.runs)
    rows += bench_delay(args.build, max(3, args.runs // 2), args.wait)

    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    text = f"## {stamp}\n\n{machine()}\n\n{table(rows)}\n"
    print(text)
    if not args.no_update:
        update_results(text)


if __name__ == "__main__":
    sys.exit(main())
