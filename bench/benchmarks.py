#!/usr/bin/env python3
"""The benchmarks of vt_zezezo. Every figure is the median of several runs and is shown beside a
reference measured in the same run, as a ratio; nothing here asserts a time."""

import argparse
import datetime
import os
import platform
import re
import resource
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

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


def peak_rss_mib(pid):
    """VmHWM of a running process. Not ru_maxrss from wait4: a child's starts at its parent's resident size."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError(f"no VmHWM for process {pid}")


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
        peak = peak_rss_mib(process.pid)
        process.send_signal(signal.SIGTERM)
        process.wait()
        return ready, peak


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


SIM_COM = 5
BAUD = 115200


def run_text(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def values_of(text, key):
    """Every number given as key=<number> in the text, in order."""
    return [float(v) for v in re.findall(rf"\b{key}=([0-9.]+)", text)]


class Sim:
    """wgd-sim plugged into the ports folder of a temporary home folder as COM5, for as long as the block lasts."""

    def __init__(self, build, home, *options):
        self.command = [os.path.join(build, "bin", "wgd-sim"), "--ports-dir", os.path.join(home, "Veltrona", "ports"),
                        "--com", str(SIM_COM), *options]

    def __enter__(self):
        self.process = subprocess.Popen(self.command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("ready "):
            self.process.kill()
            raise RuntimeError(f"wgd-sim did not start: {line!r}")
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        self.process.stdout.close()
        return False


def with_sim(build, sim_options, command):
    """Runs a bench program in a fresh home folder with the simulated detector on COM5; its standard output."""
    with tempfile.TemporaryDirectory() as home:
        with Sim(build, home, *sim_options):
            return run_text(command, env=tool_env(home))


class StationRun:
    """One batch over `ports` simulated detector lines of `per_port` detectors each (COM11, COM12, ...), by
    vt_zezezo-cli in a fresh home folder: wall time, CPU of the command and its workers, and each worker's
    resident memory and open descriptors (the serial port's aside) sampled whenever a detector is provisioned."""

    def __init__(self, build, ports, per_port, records=None, env=None):
        self.build, self.ports, self.per_port = build, ports, per_port
        # A records database of the caller's (a plant may read it meanwhile), and more of the environment.
        self.records, self.env = records, env or {}
        self.samples = {}  # worker pid -> [(rss KiB, descriptors), ...]
        self.sampling = False  # the soak samples the workers; the timed runs do not spend the time

    def worker_pids(self, station):
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/status") as status:
                    if f"PPid:\t{station}\n" in status.read():
                        pids.append(int(entry))
            except OSError:
                pass
        return pids

    def sample(self, station):
        for pid in self.worker_pids(station):
            try:
                with open(f"/proc/{pid}/status") as status:
                    rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
                # The serial port is open or not depending on the moment: counted apart from the rest.
                descriptors = sum(1 for fd in os.listdir(f"/proc/{pid}/fd")
                                  if not os.readlink(f"/proc/{pid}/fd/{fd}").startswith("/dev/pts/"))
            except (OSError, StopIteration):
                continue
            self.samples.setdefault(pid, []).append((rss, descriptors))

    def run(self, accept_failures=False):
        """Wall time and CPU (command and workers) of the batch. With accept_failures the batch may fail; then
        the output is kept in self.output for the caller to account for every port."""
        rows = self.ports * self.per_port
        with tempfile.TemporaryDirectory() as home:
            ports_dir = os.path.join(home, "Veltrona", "ports")
            sims = []
            try:
                for line in range(1, self.ports + 1):
                    sim = subprocess.Popen(
                        [os.path.join(self.build, "bin", "wgd-sim"), "--ports-dir", ports_dir, "--com", str(10 + line),
                         "--count", str(self.per_port), "--mac", f"0013A200{line:04X}0000",
                         "--serial", f"WGD{line:03d}00000"],
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                    sims.append(sim)
                    if not sim.stdout.readline().startswith("ready "):
                        raise RuntimeError("wgd-sim did not start")
                batch = os.path.join(home, "rows.csv")
                with open(batch, "w") as f:
                    f.write("".join(f"B-{i + 1}\n" for i in range(rows)))
                ports = ",".join(f"COM{10 + line}" for line in range(1, self.ports + 1))
                command = [os.path.join(self.build, "bin", "vt_zezezo-cli"), "provision", "--batch", batch,
                           "--network-id", "890", "--port", ports]
                if self.records:
                    command += ["--records", self.records]
                start = time.monotonic()
                station = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                           env=dict(tool_env(home), **self.env))
                output = []
                for line in station.stdout:
                    output.append(line)
                    if "provisioned SN=" in line:
                        self.last_detector = time.monotonic()
                        if self.sampling:
                            self.sample(station.pid)
                _, status, usage = os.wait4(station.pid, 0)
                wall = time.monotonic() - start
                self.end_after_last = time.monotonic() - getattr(self, "last_detector", start)
                station.returncode = os.waitstatus_to_exitcode(status)
                self.output = output
                done = sum(1 for line in output if "provisioned SN=" in line)
                if not accept_failures and (station.returncode != 0 or done != rows):
                    raise RuntimeError(f"station batch of {rows} failed ({station.returncode}):\n{''.join(output)}")
                return wall, usage.ru_utime + usage.ru_stime
            finally:
                for sim in sims:
                    sim.send_signal(signal.SIGTERM)
                    sim.wait(timeout=30)
                    sim.stdout.close()


STATION_TARGETS = {4: "<= 1.10", 8: "<= 1.20", 16: "", 64: "<= 1.10", 128: "<= 1.20", 192: "<= 1.30"}


def bench_station(build, per_port, port_counts):
    one_run = StationRun(build, 1, per_port)
    one, one_cpu = one_run.run()
    rows = [Row(f"station: end of the batch after its last detector (1 port)", one_run.end_after_last, "s",
                "the 0.3 s allowed", 0.3, "<= 0.3 s")]
    for ports in port_counts:
        run = StationRun(build, ports, per_port)
        wall, cpu = run.run()
        rows.append(Row(f"station: {ports} ports, {ports * per_port} detectors", wall, "s",
                        f"1 port, {per_port} detectors", one, STATION_TARGETS.get(ports, "")))
        rows.append(Row(f"station: CPU per detector (command and workers, {ports} ports)", cpu / (ports * per_port),
                        "s", "the 0.03 s allowed", 0.03, "<= 0.03 s"))
        rows.append(Row(f"station: end of the batch after its last detector ({ports} ports)", run.end_after_last, "s",
                        "the 0.3 s allowed", 0.3, "<= 0.3 s"))
    return rows


def bench_station_long(build, ports, per_port):
    one, _ = StationRun(build, 1, per_port).run()
    wall, cpu = StationRun(build, ports, per_port).run()
    return [
        Row(f"station: {ports} ports, {ports * per_port} detectors", wall, "s", f"1 port, {per_port} detectors", one,
            "<= 1.05"),
        Row(f"station: CPU per detector (command and workers, {ports} ports)", cpu / (ports * per_port), "s",
            "the 0.03 s allowed", 0.03, "<= 0.03 s"),
    ]


def start_sims(build, ports_dir, ports, per_port, first_com):
    """`ports` simulated detector lines of `per_port` detectors each, linked as COM<first_com>, ... ."""
    sims = []
    for line in range(ports):
        sim = subprocess.Popen(
            [os.path.join(build, "bin", "wgd-sim"), "--ports-dir", ports_dir, "--com", str(first_com + line),
             "--scheme", "tagged", "--count", str(per_port), "--mac", f"0013A200{line + 1:04X}0000",
             "--serial", f"WGD{line + 1:03d}00000"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        sims.append(sim)
        if not sim.stdout.readline().startswith("ready "):
            stop_sims(sims)
            raise RuntimeError("wgd-sim did not start")
    return sims


def stop_sims(sims):
    for sim in sims:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=30)
        sim.stdout.close()


def station_window_run(build, ports, per_port, session_rows):
    """One batch through the station window (offscreen) with `session_rows` rows already in its session: the
    window's processor time per finished detector, and the wall time of the whole program."""
    with tempfile.TemporaryDirectory() as home:
        sims = start_sims(build, os.path.join(home, "Veltrona", "ports"), ports, per_port, 31)
        try:
            batch = os.path.join(home, "rows.csv")
            with open(batch, "w") as f:
                f.write("".join(f"W-{i + 1}\n" for i in range(ports * per_port)))
            names = ",".join(f"COM{31 + line}" for line in range(ports))
            start = time.monotonic()
            text = run_text([os.path.join(build, "bin", "station_window_bench"), "--ports", names, "--batch", batch,
                             "--session-rows", str(session_rows)], env=tool_env(home))
            wall = time.monotonic() - start
        finally:
            stop_sims(sims)
    values = dict(item.split("=") for item in text.split())
    if int(values["provisioned"]) != ports * per_port:
        raise RuntimeError(f"station window batch: {text}")
    return float(values["cpu_per_detector"]), wall


def bench_station_window(build, per_port):
    """The window's cost per finished detector must not grow with the session's rows."""
    cpu = {rows: station_window_run(build, 2, per_port, rows)[0] for rows in (0, 1000, 30000)}
    return [
        Row("station window: CPU per finished detector, " + f"{rows:,}".replace(",", " ") + " rows in the session",
            cpu[rows], "s", "the same with none", cpu[0], "<= 1.5")
        for rows in (1000, 30000)
    ]


def bench_station_window_batch(build, ports, per_port):
    """A big batch through the window against the same through the command line (run once: it takes minutes)."""
    _, window = station_window_run(build, ports, per_port, 0)
    command, _ = StationRun(build, ports, per_port).run()
    return [Row(f"station window: {ports} ports x {per_port} detectors, wall", window, "s",
                "the same batch by vt_zezezo-cli", command, "<= 1.05")]


def bench_station_limit(build, ports):
    """Many ports at the open-file limit the machine gives: every port works or is reported, and the batch
    ends. Not a time: the count of ports accounted for against the ports given."""
    run = StationRun(build, ports, 1)
    wall, _ = run.run(accept_failures=True)
    accounted = set()
    for line in run.output:
        match = re.match(r"(COM\d+)( \[\d+/\d+\] \S+: provisioned SN=|: FAILED)", line)
        if match:
            accounted.add(match.group(1))
    provisioned = sum(1 for line in run.output if "provisioned SN=" in line)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    return [Row(f"station: {ports} ports at the open-file limit {soft} (hard {hard}): ports provisioned or reported "
                f"({provisioned} provisioned; the batch ended after {wall:.0f} s)", len(accounted), "",
                "ports given", ports, "= 1")]


def child_cpu(command, env):
    """CPU seconds (user and system) of one run of a command."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


def bench_worker_start(build, runs):
    """A station worker's start to its first words (hello, then its port found and opened), its station gone at
    once, against the command line's own start to its port list, which walks every serial device of the system.
    The worker's port is present, as in a station: a silent simulated detector linked as COM91."""
    cli = os.path.join(build, "bin", "vt_zezezo-cli")
    with tempfile.TemporaryDirectory() as home:
        env = tool_env(home)
        sims = []
        sim = subprocess.Popen([os.path.join(build, "bin", "wgd-sim"), "--ports-dir",
                                os.path.join(home, "Veltrona", "ports"), "--com", "91", "--silent"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        sims.append(sim)
        try:
            if not sim.stdout.readline().startswith("ready "):
                raise RuntimeError("wgd-sim did not start")
            worker = statistics.median(child_cpu([cli, "worker", "--port", "COM91"], env) for _ in range(runs))
            ports = statistics.median(child_cpu([cli, "ports"], env) for _ in range(runs))
        finally:
            stop_sims(sims)
    return [Row("CPU of a station worker's start (to its hello and its port opened)", worker, "s",
                "vt_zezezo-cli ports (offscreen platform)", ports, "< 1")]


def bench_soak(build, detectors, ports):
    run = StationRun(build, ports, max(1, detectors // ports))
    run.sampling = True
    run.run()
    # Every worker is sampled at every detector provisioned on any port: the first sample is the start of the
    # batch, the last its end.
    rows = []
    for number, (pid, samples) in enumerate(sorted(run.samples.items()), 1):
        (rss_start, fds_start), (rss_end, fds_end) = samples[0], samples[-1]
        where = f"{detectors} detectors over {ports} ports"
        rows.append(Row(f"soak, worker {number}: resident memory at the end ({where})", rss_end / 1024.0,
                        "MiB", "at the start", rss_start / 1024.0, "growth <= 5 MB"))
        rows.append(Row(f"soak, worker {number}: open descriptors at the end ({where})", fds_end, "",
                        "at the start", fds_start, "unchanged"))
    return rows


def bench_identification(build, runs, recovery_runs):
    link_bench = os.path.join(build, "bin", "link_bench")
    out = with_sim(build, [], [link_bench, "identify", "--com", str(SIM_COM), "--runs", str(runs)])
    wall, cpu = statistics.median(values_of(out, "wall")), statistics.median(values_of(out, "cpu"))
    # The detector stays awake after its recovery: a new one for every run.
    recovery = [values_of(with_sim(build, ["--wake-on-recovery"], [link_bench, "identify", "--com", str(SIM_COM)]),
                          "wall")[0] for _ in range(recovery_runs)]
    return [
        Row("identification (Connect to \"Device is connected.\")", wall, "s", "its waits", 4.5, "<= 1.02"),
        Row("CPU of one identification", cpu, "s", "its wall time", wall, "< 0.2 s"),
        Row("identification, recovery path (--wake-on-recovery)", statistics.median(recovery), "s", "its waits", 19.5),
    ]


def bench_cycle(build, runs):
    out = with_sim(build, [], [os.path.join(build, "bin", "link_bench"), "cycle", "--com", str(SIM_COM),
                               "--runs", str(runs)])
    wall, cpu = statistics.median(values_of(out, "wall")), statistics.median(values_of(out, "cpu"))
    return [
        Row("whole cycle: Connect, identification, provisioning, disconnect (YPIF)", wall, "s", "its waits", 7.5,
            "<= 1.02"),
        Row("CPU per cycle", cpu, "s", "its wall time", wall, "< 0.3 s"),
    ]


def bench_records(build, runs):
    link_bench = os.path.join(build, "bin", "link_bench")
    records_bench = os.path.join(build, "bin", "records_bench")
    cli = os.path.join(build, "bin", "vt_zezezo-cli")
    rows = []
    # The same detector, the same session: cycles without the store and with it, taken in turns.
    with tempfile.TemporaryDirectory() as home:
        with Sim(build, home):
            env = tool_env(home)
            cycle = [link_bench, "cycle", "--com", str(SIM_COM), "--runs", "1"]
            without, with_store = [], []
            for _ in range(runs):
                without += values_of(run_text(cycle, env=env), "wall")
                with_store += values_of(run_text(cycle + ["--records", os.path.join(home, "escrow.db")], env=env), "wall")
    rows.append(Row("whole cycle with the records store (SQLite, write-ahead)", statistics.median(with_store), "s",
                    "the same cycle without it", statistics.median(without), "<= 1.01"))

    with tempfile.TemporaryDirectory() as home:
        env = tool_env(home)
        full, empty = os.path.join(home, "full.db"), os.path.join(home, "empty.db")
        mac = re.search(r"mac=(\w+)", run_text([records_bench, "fill", "--db", full, "--rows", "100000"])).group(1)
        run_text([records_bench, "fill", "--db", empty, "--rows", "0"])

        def timed(path):
            started = time.perf_counter()
            run_text([cli, "records", "--records", path, "--mac", mac, "--format", "csv"], env=env)
            return time.perf_counter() - started

        rows.append(Row("records --mac over 100 000 rows (the whole command)",
                        statistics.median(timed(full) for _ in range(runs)), "s", "the same on an empty store",
                        statistics.median(timed(empty) for _ in range(runs)), "<= 0.2 s"))

        shared = os.path.join(home, "shared.db")
        run_text([records_bench, "fill", "--db", shared, "--rows", "0"])
        alone = values_of(run_text([records_bench, "commit", "--db", shared, "--count", "50", "--station", "S0"]),
                          "wall")[0]
        writers = [subprocess.Popen([records_bench, "commit", "--db", shared, "--count", "50", "--station", f"S{i}"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for i in range(1, 5)]
        outputs = [w.communicate() for w in writers]
        failed = sum(int(values_of(out, "failed")[0]) for out, _ in outputs)
        locked = sum(err.count("database is locked") for _, err in outputs)
        slowest = max(values_of(out, "wall")[0] for out, _ in outputs)
        rows.append(Row(f"4 processes x 50 runs into one SQLite file at once ({failed} failed, {locked} locked)",
                        slowest, "s", "one process alone", alone, "0 failed"))
    return rows


CSV_COLUMNS = "time,station,port,operator,serial,hw_version,sw_version,mac,scheme,network_id,tag,join_key,state,ypif_file"


def stream_figures(command, env=None):
    """Runs a command that writes to standard output: seconds to its first byte, total seconds, its peak
    resident memory in MiB (VmHWM, read while the output is drained) and the bytes it wrote."""
    started = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = None
    total = 0
    peak = 0.0
    reads = 0
    while True:
        chunk = process.stdout.read1(1 << 16)
        if not chunk:
            break
        if first is None:
            first = time.perf_counter() - started
        total += len(chunk)
        reads += 1
        if reads % 16 == 1:
            try:
                peak = max(peak, peak_rss_mib(process.pid))
            except (FileNotFoundError, RuntimeError, ProcessLookupError):
                pass
    try:
        peak = max(peak, peak_rss_mib(process.pid))
    except (FileNotFoundError, RuntimeError, ProcessLookupError):
        pass
    if process.wait() != 0:
        raise RuntimeError(f"{command[0]} failed")
    return first if first is not None else float("nan"), time.perf_counter() - started, peak, total


def bench_records_scale(build, runs, rows_count=1000000):
    """The records list over a store of a million rows, streamed, against the sqlite3 shell on the same rows."""
    records_bench = os.path.join(build, "bin", "records_bench")
    cli = os.path.join(build, "bin", "vt_zezezo-cli")
    rows = []
    with tempfile.TemporaryDirectory() as home:
        env = tool_env(home)
        db = os.path.join(home, "million.db")
        tiny = os.path.join(home, "tiny.db")
        run_text([records_bench, "fill", "--db", db, "--rows", str(rows_count)])
        # Enough rows to fill the pipe, so the list is still running when its peak is read.
        run_text([records_bench, "fill", "--db", tiny, "--rows", "1000"])
        since = "2025-12-20"

        def cli_list(path, *options):
            return stream_figures([cli, "records", "--records", path, *options], env=env)

        def shell(sql):
            return stream_figures(["sqlite3", "-csv", "-header", db, sql])

        # The statements the tool runs, ordered as it orders them.
        every = f"SELECT {CSV_COLUMNS} FROM events ORDER BY time, id"
        chosen = (f"SELECT {CSV_COLUMNS} FROM events WHERE time >= '{since}' AND state = 'provisioned' "
                  "ORDER BY time, id")
        reference = median_of(runs, lambda: shell(every))
        small = median_of(runs, lambda: cli_list(tiny, "--format", "csv"))
        for fmt in ("csv", "json"):
            first, total, peak, _ = median_of(runs, lambda: cli_list(db, "--format", fmt))
            label = f"records --format {fmt}, 1 000 000 rows"
            rows.append(Row(f"{label}: peak memory", peak, "MiB", "the same over 1 000 rows", small[2], "<= 64 MiB"))
            rows.append(Row(f"{label}: first byte", first, "s", "sqlite3 -csv: first byte", reference[0], "<= 0.5 s"))
            rows.append(Row(f"{label}: whole list", total, "s", "sqlite3 -csv, the same rows", reference[1], "<= 1.5 x"))
        filtered = median_of(runs, lambda: cli_list(db, "--format", "csv", "--since", since, "--state", "provisioned"))
        filtered_reference = median_of(runs, lambda: shell(chosen))
        rows.append(Row(f"records --since {since} --state provisioned, csv", filtered[1], "s",
                        "sqlite3 -csv, the same query", filtered_reference[1], "<= 1.2 x"))
    return rows


class Plant:
    """vt_zezezo-plant over `records` on a port it chooses itself, for as long as the block lasts."""

    def __init__(self, build, records):
        self.command = [os.path.join(build, "bin", "vt_zezezo-plant"), "--records", records,
                        "--listen", "127.0.0.1:0"]

    def __enter__(self):
        self.process = subprocess.Popen(self.command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"Listening on (http://[^/]+)/", line)
        if not match:
            self.process.kill()
            raise RuntimeError(f"vt_zezezo-plant did not start: {line}")
        self.url = match.group(1)
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        self.process.stdout.close()

    def cpu(self):
        """Seconds of processor time the server has used so far (user and system, from /proc/<pid>/stat)."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def peak(self):
        return peak_rss_mib(self.process.pid)


def fetch(url):
    """Seconds to get the whole answer to a GET, which must be 200."""
    started = time.perf_counter()
    with urllib.request.urlopen(url, timeout=60) as answer:
        while answer.read(1 << 16):
            pass
        if answer.status != 200:
            raise RuntimeError(f"{url}: {answer.status}")
    return time.perf_counter() - started


def plant_requests(plant, runs, whole):
    """What bench_plant asks a plant server: the shift's summary, the first page of records, the shift's
    unconfirmed detectors, then the whole list `runs` times (only its first 1 000 rows unless `whole`).
    The medians of their times, and the server's peak memory after them."""
    shift = "since=2025-12-10T06:00Z&until=2025-12-10T18:00Z"  # 12 hours in the middle of the rows
    fetch(plant.url + "/api/v1/summary?" + shift + "&bucket=hour")  # the first answer opens the database
    summary = statistics.median(fetch(plant.url + "/api/v1/summary?" + shift + "&bucket=hour") for _ in range(runs))
    page = statistics.median(fetch(plant.url + "/api/v1/records?limit=100") for _ in range(runs))
    shift_page = statistics.median(fetch(plant.url + "/api/v1/records?" + shift + "&state=unconfirmed&limit=200")
                                   for _ in range(runs))
    listed = plant.url + "/api/v1/records" + ("" if whole else "?limit=1000")
    whole_list = median_of(runs, lambda: stream_figures(["curl", "-sS", "--fail", listed]))
    return summary, page, shift_page, whole_list[1], plant.peak()


def bench_plant(build, runs, rows_count=1000000):
    """The plant's API over a store of a million rows: the shift's summary, a page of records and the whole
    list, the last against the command line's JSON list of the same rows; and the server's memory after the
    whole list against a server over the same store asked the same but for 1 000 rows each time."""
    records_bench = os.path.join(build, "bin", "records_bench")
    cli = os.path.join(build, "bin", "vt_zezezo-cli")
    with tempfile.TemporaryDirectory() as home:
        db = os.path.join(home, "million.db")
        run_text([records_bench, "fill", "--db", db, "--rows", str(rows_count)])
        command_line = median_of(runs, lambda: stream_figures([cli, "records", "--records", db, "--format", "json"],
                                                              env=tool_env(home)))
        with Plant(build, db) as plant:
            summary, page, shift_page, whole, peak = plant_requests(plant, runs, True)
        with Plant(build, db) as plant:
            small_peak = plant_requests(plant, runs, False)[4]
    label = "plant, 1 000 000 rows:"
    return [
        Row(f"{label} /api/v1/summary of a 12-hour shift", summary, "s", "the 0.2 s allowed", 0.2, "<= 0.2 s"),
        Row(f"{label} /api/v1/records?limit=100", page, "s", "the 0.05 s allowed", 0.05, "<= 0.05 s"),
        Row(f"{label} the shift's unconfirmed detectors (the page's list, limit 200)", shift_page, "s",
            "the 0.05 s allowed", 0.05, "<= 0.05 s"),
        Row(f"{label} /api/v1/records, the whole list as JSON", whole, "s",
            "vt_zezezo-cli records --format json, the same rows", command_line[1], "<= 1.2 x"),
        Row(f"{label} server's peak memory after {runs} whole lists", peak, "MiB",
            "the same asked for 1 000 rows each time", small_peak, "flat: <= 1.2 x"),
    ]


def poll_like_pages(url, pages, stop):
    """`pages` open plant pages: each asks for the stations every 2 s, and every 10 s for the shift's summary
    and its failed and unconfirmed detectors, as the page's script does."""
    def page(offset):
        stop.wait(offset)
        tick = 0
        while not stop.is_set():
            now = datetime.datetime.now(datetime.timezone.utc)
            since = (now - datetime.timedelta(hours=8)).strftime("%Y-%m-%dT%H:%M:%SZ")
            until = (now + datetime.timedelta(hours=1)).strftime("%Y-%m-%dT%H:%M:%SZ")
            paths = ["/api/v1/stations"]
            if tick % 5 == 0:
                paths += [f"/api/v1/summary?since={since}&until={until}&bucket=hour",
                          f"/api/v1/records?since={since}&until={until}&state=failed&limit=200",
                          f"/api/v1/records?since={since}&until={until}&state=unconfirmed&limit=200"]
            for path in paths:
                fetch(url + path)
            tick += 1
            stop.wait(2.0)
    threads = [threading.Thread(target=page, args=(2.0 * i / pages,), daemon=True) for i in range(pages)]
    for thread in threads:
        thread.start()
    return threads


def plant_live_run(build, ports, per_port, pages, live):
    """One batch of `ports` x `per_port` detectors into a store that a plant server reads while `pages` pages
    poll it; the stations publish their live state unless `live` is false. Wall time of the batch, and the
    server's processor time during it as a share of a core."""
    records_bench = os.path.join(build, "bin", "records_bench")
    with tempfile.TemporaryDirectory() as folder:
        db = os.path.join(folder, "plant.db")
        run_text([records_bench, "fill", "--db", db, "--rows", "0"])
        with Plant(build, db) as plant:
            stop = threading.Event()
            threads = poll_like_pages(plant.url, pages, stop)
            try:
                time.sleep(2.0)  # every page has loaded and polls
                cpu = plant.cpu()
                run = StationRun(build, ports, per_port, records=db, env={} if live else {"VT_ZEZEZO_LIVE": "off"})
                wall, _ = run.run()
                share = (plant.cpu() - cpu) / wall
            finally:
                stop.set()
                for thread in threads:
                    thread.join(timeout=30)
    return wall, share


def bench_plant_live(build, ports, per_port, pages, rounds):
    """The batch with its live state published against the same batch without it, interleaved (off, on, then
    on, off, ...) so that a change of the machine's load falls on both."""
    walls = {True: [], False: []}
    shares = []
    for round_ in range(rounds):
        for live in ((False, True) if round_ % 2 == 0 else (True, False)):
            wall, share = plant_live_run(build, ports, per_port, pages, live)
            walls[live].append(wall)
            if live:
                shares.append(share)
    on, off = statistics.median(walls[True]), statistics.median(walls[False])
    return [
        Row(f"plant: {ports} ports x {per_port} detectors publishing their live state, {pages} pages polling",
            on, "s", "the same batch without the live state", off, "<= 1.02"),
        Row(f"plant: server's processor time while {pages} pages poll and {ports} ports provision",
            100 * statistics.median(shares), "% of a core", "the 2 % allowed", 2.0, "< 2 %"),
    ]


def bench_echo(build, runs, seconds, full_speed_lines):
    echo_bench = os.path.join(build, "bin", "echo_bench")

    def stream(*options):
        out = with_sim(build, ["--stream", *options],
                       [echo_bench, "--com", str(SIM_COM), "--limit", str(max(120.0, 3 * seconds))])
        return values_of(out, "sent")[0], values_of(out, "echoed")[0], values_of(out, "wall")[0], values_of(out, "cpu")[0]

    paced = [stream(str(BAUD), "--stream-seconds", str(seconds)) for _ in range(runs)]
    fast = [stream("0", "--stream-seconds", "3600", "--stream-lines", str(full_speed_lines)) for _ in range(runs)]
    paced_rate = statistics.median(sent / wall for sent, _, wall, _ in paced)
    return [
        Row(f"echo at {BAUD} baud for {seconds:g} s: lines echoed, all runs", sum(r[1] for r in paced), "lines",
            "lines sent", sum(r[0] for r in paced), "= 1 (none lost)"),
        Row(f"CPU while echoing at {BAUD} baud", statistics.median(r[3] for r in paced), "s", "its wall time",
            statistics.median(r[2] for r in paced), "< 0.10 (10 % of a core)"),
        Row("echo at full pseudo-terminal speed: lines echoed, all runs", sum(r[1] for r in fast), "lines",
            "lines sent", sum(r[0] for r in fast), "= 1 (none lost)"),
        Row("echo at full pseudo-terminal speed", statistics.median(r[1] / r[2] for r in fast), "lines/s",
            f"line rate at {BAUD} baud", paced_rate),
    ]


def provision_peak(build, sim_options):
    """Peak resident memory (MiB) and wall time of one `provision` against the simulated detector. The peak is
    the process's own high-water mark, read until it ends."""
    with tempfile.TemporaryDirectory() as home:
        with Sim(build, home, "--scheme", "tagged", *sim_options):
            command = [os.path.join(build, "bin", "vt_zezezo-cli"), "provision", "--port", str(SIM_COM),
                       "--network-id", "890", "--tag", "VT-B1"]
            start = time.monotonic()
            process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=tool_env(home))
            peak = 0.0
            while process.poll() is None:
                try:
                    peak = max(peak, peak_rss_mib(process.pid))
                except (OSError, RuntimeError):
                    pass  # it has just ended
                time.sleep(0.02)
            return peak, time.monotonic() - start


def bench_flood(build, runs, seconds):
    normal = median_of(runs, lambda: provision_peak(build, []))
    flood = median_of(runs, lambda: provision_peak(build, ["--stream", "0", "--stream-seconds", str(seconds)]))
    return [
        Row(f"provision against a detector flooding its console for {seconds:g} s: peak memory", flood[0], "MiB",
            "a normal run", normal[0], "<= 1.5"),
        Row(f"provision against a detector flooding its console for {seconds:g} s: wall", flood[1], "s",
            "a normal run", normal[1], "ends within the usual waits"),
    ]


def bench_append(build, batches):
    with tempfile.TemporaryDirectory() as home:
        out = run_text([os.path.join(build, "bin", "append_bench"), "--lines", "100000", "--batches", str(batches)],
                       env=tool_env(home))
    empty = statistics.median(values_of(out, "empty")) * 1000.0
    full = statistics.median(values_of(out, "full")) * 1000.0
    return [Row("append a line to TB_COMMTEXT holding 100 000 lines", full, "ms", "to an empty one", empty, "<= 2")]


CONFIGPARSER_REFERENCE = r"""
import configparser, sys, time
path, runs = sys.argv[1], int(sys.argv[2])
def peak():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) / 1024.0 for line in status if line.startswith("VmHWM:"))
before = peak()
for _ in range(runs):
    start = time.perf_counter()
    parser = configparser.ConfigParser(interpolation=None)
    with open(path, encoding="latin-1") as f:
        parser.read_file(f)
    print(f"read={time.perf_counter() - start:.6f}")
print(f"sections={len(parser.sections())} rss_before={before:.3f} peak={peak():.3f}")
"""


def make_settings_file(path, size):
    """A settings file of the tool's dialect in the writer's own layout, readable by configparser too."""
    parts = ["; Settings of the provisioning stations of one plant\r\n", "\r\n"]
    total, station = sum(map(len, parts)), 0
    while total < size:
        station += 1
        key = "%032x" % (station * 0x9E3779B97F4A7C15 % (1 << 128))
        lines = [f"; station {station}\r\n", f"[Station {station:05d}]\r\n",
                 f"CommPort = {station % 16 + 1}\r\n",
                 f'JoinKey = "{key}"\r\n',
                 f'YPIF_Dir = "C:\\\\Veltrona\\\\YPIF\\\\line{station % 40:02d}"\r\n',
                 f'LogFileName = "C:\\\\Veltrona\\\\logs\\\\station{station:05d}.log"\r\n',
                 f"NetworkID = {station % 65536}\r\n",
                 f'DeviceTag = "VT-{station % 100:02d}"\r\n']
        if station % 8 == 0:
            note = ("Calibrated with span gas, checked by the shift lead, sensor head replaced " * 3)[:230]
            lines.append("; the note is long: written in pieces\r\n")
            lines += [f'Note Line{n + 1:04d} = "{note[at:at + 80]}"\r\n' for n, at in enumerate(range(0, len(note), 80))]
        lines.append("\r\n")
        parts += lines
        total += sum(map(len, lines))
    with open(path, "w", newline="", encoding="latin-1") as f:
        f.write("".join(parts))


def bench_ini(build, runs):
    with tempfile.TemporaryDirectory() as folder:
        path, out = os.path.join(folder, "big.ini"), os.path.join(folder, "rewritten.ini")
        make_settings_file(path, 1 << 20)
        size = os.path.getsize(path) / (1 << 20)
        tool = run_text([os.path.join(build, "bin", "ini_bench"), path, out, "--runs", str(runs)])
        python = run_text([sys.executable, "-c", CONFIGPARSER_REFERENCE, path, str(runs)])
    read, write = values_of(tool, "read"), values_of(tool, "write")
    both = statistics.median(r + w for r, w in zip(read, write))
    py_read = statistics.median(values_of(python, "read"))
    same = values_of(tool, "same")[0] == 1
    peak, before = values_of(tool, "peak")[0], values_of(tool, "rss_before")[0]
    return [
        Row(f"read a {size:.2f} MiB settings file (Ini_ReadFromFile)", statistics.median(read), "s",
            "configparser read", py_read),
        Row(f"read and rewrite it (Ini_WriteToFile{', same bytes' if same else ', bytes differ'})", both, "s",
            "configparser read", py_read),
        Row("peak memory (RSS), read and rewrite", peak, "MiB", "configparser read", values_of(python, "peak")[0]),
        Row("memory added by read and rewrite", peak - before, "MiB", "file size", size),
    ]


def machine(note):
    cpu = "unknown cpu"
    try:
        with open("/proc/cpuinfo") as info:
            cpu = next(line.split(":", 1)[1].strip() for line in info if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    load = ", ".join(f"{v:.2f}" for v in os.getloadavg())
    text = (f"{platform.node()}: {cpu}, {os.cpu_count()} cores, {platform.system()} {platform.release()}; "
            f"load average at start {load}")
    return f"{text}; {note}" if note else text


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
    parser.add_argument("--echo-seconds", type=float, default=60.0, help="length of each 115200-baud stream")
    parser.add_argument("--flood-seconds", type=float, default=20.0, help="length of the flood in --only flood")
    parser.add_argument("--full-speed-lines", type=int, default=20000, help="lines of each full-speed stream")
    parser.add_argument("--note", default="", help="added to the machine line (e.g. what else ran meanwhile)")
    parser.add_argument("--only", default="", help="comma-separated benchmarks to run (default: all)")
    parser.add_argument("--no-update", action="store_true", help="print only; leave RESULTS.md alone")
    parser.add_argument("--station-detectors", type=int, default=3, help="detectors a port in the station benchmark")
    parser.add_argument("--window-detectors", type=int, default=5,
                        help="detectors a port in the station window's per-detector benchmark")
    parser.add_argument("--window-ports", type=int, default=24, help="ports of the station window's big batch")
    parser.add_argument("--window-port-detectors", type=int, default=15,
                        help="detectors a port in the station window's big batch")
    parser.add_argument("--station-ports", default="16,64,128,192",
                        help="port counts of the station benchmark, each against 1 port")
    parser.add_argument("--station-long-ports", type=int, default=96, help="ports of --only station-long")
    parser.add_argument("--station-long-detectors", type=int, default=15, help="detectors a port of station-long")
    parser.add_argument("--station-limit-ports", type=int, default=300, help="ports of --only station-limit")
    parser.add_argument("--soak-detectors", type=int, default=1000, help="detectors of the soak (--only soak)")
    parser.add_argument("--soak-ports", type=int, default=4, help="ports of the soak")
    parser.add_argument("--plant-ports", type=int, default=64, help="ports provisioning while the plant is polled")
    parser.add_argument("--plant-pages", type=int, default=20, help="plant pages polling meanwhile")
    parser.add_argument("--plant-rounds", type=int, default=3,
                        help="batches with and without the live state, each, of --only plant-live")
    args = parser.parse_args()

    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    machine_line = machine(args.note)
    few = max(3, args.runs // 2)
    benches = {
        "startup": lambda: bench_startup(args.build, args.runs),
        "delay": lambda: bench_delay(args.build, few, args.wait),
        "identification": lambda: bench_identification(args.build, args.runs, few),
        "cycle": lambda: bench_cycle(args.build, args.runs),
        "records": lambda: bench_records(args.build, args.runs),
        "records_scale": lambda: bench_records_scale(args.build, few),
        "echo": lambda: bench_echo(args.build, few, args.echo_seconds, args.full_speed_lines),
        "flood": lambda: bench_flood(args.build, few, args.flood_seconds),
        "append": lambda: bench_append(args.build, 3 * args.runs),
        "ini": lambda: bench_ini(args.build, 3 * args.runs),
        "station": lambda: bench_station(args.build, args.station_detectors,
                                         [int(n) for n in args.station_ports.split(",") if n]),
        "station-window": lambda: bench_station_window(args.build, args.window_detectors),
        "station-window-batch": lambda: bench_station_window_batch(args.build, args.window_ports,
                                                                   args.window_port_detectors),
        "worker-start": lambda: bench_worker_start(args.build, 3 * args.runs),
        "station-long": lambda: bench_station_long(args.build, args.station_long_ports, args.station_long_detectors),
        "station-limit": lambda: bench_station_limit(args.build, args.station_limit_ports),
        "soak": lambda: bench_soak(args.build, args.soak_detectors, args.soak_ports),
        "plant": lambda: bench_plant(args.build, args.runs),
        "plant-live": lambda: bench_plant_live(args.build, args.plant_ports, args.station_detectors, args.plant_pages,
                                               args.plant_rounds),
    }
    # The soak, the long station runs and the window's big batch take long: only when asked for.
    chosen = args.only.split(",") if args.only else [name for name in benches
                                                     if name not in ("soak", "station-long", "station-limit",
                                                                     "station-window-batch")]
    unknown = [name for name in chosen if name not in benches]
    if unknown:
        parser.error(f"unknown benchmark {', '.join(unknown)}; choose from {', '.join(benches)}")
    rows = []
    for name in chosen:
        rows += benches[name]()

    text = f"## {stamp}\n\n{machine_line}\n\n{table(rows)}\n"
    print(text)
    if not args.no_update:
        update_results(text)


if __name__ == "__main__":
    sys.exit(main())
