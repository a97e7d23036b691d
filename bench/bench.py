#!/usr/bin/env python3
"""Times whole-process conversions against their floor and prints a table.

Every command is started directly (posix_spawn, no shell in between), with
its output going to /dev/null. A row alternates run by run between the
conversion and its floor, and also swaps which of the two goes first, so
that a busy machine slows both sides alike and the ratio of the medians
means something even when the absolute figures move.

The floor is the cost of putting the same files on disk with the same
durability: for the native build one `dd bs=1M conv=fsync` per file the
conversion writes (the target, and the backup where one is made), their
times added up; for the Windows build under Wine one run of flush_copy.exe
that copies and flushes all of those files (Wine's start-up is part of
both sides then, once each).

For the native build, each row also counts the user-space instructions of
one conversion and of its floor with valgrind's callgrind, which gives the
same count on a busy machine as on an idle one: where time is too noisy to
show a change, the count still does.

Peak memory is the maximum resident set size that /usr/bin/time reports, in
a few more runs of their own (a child that Python starts would count
Python's own memory in). Under Wine that includes Wine itself, so the floor
program's peak is shown beside it.

bench/run-bench.sh builds the programs and calls this; see there.
"""

import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GENERATOR = os.path.join(ROOT, "examples", "generate_examples.py")


class Row:
    def __init__(self, name, data, kind, target=False, written=("Gembroke.ini",), codes=(0,), large=False,
                 builds=("native", "windows"), labels=None):
        self.name = name
        self.labels = labels or {}  # the row's name for a build where it means something else
        self.data = data          # data set folder below the work folder
        self.kind = kind          # v21, v22, v20-ini, v20-mirror
        self.target = target      # an existing 2.2 target is put in place before each run
        self.written = list(written)
        self.codes = set(codes)
        self.large = large
        self.builds = builds

    def label(self, build):
        return self.labels.get(build, self.name)


ROWS = [
    Row("2.1 into a new target", "x1", "v21"),
    Row("2.1 into an existing target, with backup", "x1", "v21", target=True,
        written=("Gembroke.ini", "Gembroke_2_1.ini")),
    Row("2.2 default pass, with backup", "x1", "v22", target=True,
        written=("Gembroke.ini", "Gembroke_2_2.ini"), codes=(1,)),
    # Under Wine the 2.0 configuration is read from the registry itself.
    Row("2.0 from the registry mirror file", "x1", "v20-ini", labels={"windows": "2.0 from the registry"}),
    Row("2.1 into a target with ~10x unknown content", "x10", "v21", target=True,
        written=("Gembroke.ini", "Gembroke_2_1.ini")),
    Row("2.1 into a target with ~100x unknown content", "x100", "v21", target=True,
        written=("Gembroke.ini", "Gembroke_2_1.ini")),
    Row("2.1 into a 200 MB target, with backup", "ini200", "v21", target=True,
        written=("Gembroke.ini", "Gembroke_2_1.ini"), large=True),
    # The mirror file is the registry only on POSIX; Windows has the real one.
    Row("2.0 from a 100 MB registry mirror file, written back", "reg100", "v20-mirror",
        written=("hkcu.reg",), large=True, builds=("native",)),
]

# Unknown sections of 20 keys each (--extra of the generator) per data set,
# and which of its files the rows need.
DATA = {
    "x1": (0, ["v20", "v21", "v22-target"]),
    "x10": (2400, ["v21", "v22-target"]),
    "x100": (24000, ["v21", "v22-target"]),
    "ini200": (285000, ["v21", "v22-target"]),
    "reg100": (120000, ["v20"]),
}


def spawn(argv, env, stdout=None):
    """Runs argv directly; returns (seconds, exit code, rusage's peak RSS)."""
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        actions = [(os.POSIX_SPAWN_DUP2, stdout if stdout is not None else null, 1),
                   (os.POSIX_SPAWN_DUP2, null, 2)]
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter() - start
    finally:
        os.close(null)
    return elapsed, os.waitstatus_to_exitcode(status), usage.ru_maxrss


class Native:
    name = "native"

    def __init__(self, program, work):
        self.program = program
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(work, "home"),
                    "XDG_CONFIG_HOME": os.path.join(work, "home", ".config"),
                    "XDG_DOCUMENTS_DIR": os.path.join(work, "home", "Documents"), "LC_ALL": "C"}
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.dd = shutil.which("dd")
        self.valgrind = shutil.which("valgrind")

    def path(self, path):
        return path

    def conversion(self, args):
        return [self.program] + args

    def floor(self, pairs):
        return [[self.dd, "if=" + source, "of=" + target, "bs=1M", "conv=fsync", "status=none"]
                for source, target in pairs]

    def instructions(self, argv, env, out):
        """User-space instructions of one run of argv, counted by callgrind."""
        report = os.path.join(out, "callgrind.out")
        _, code, _ = spawn([self.valgrind, "--tool=callgrind", "--callgrind-out-file=" + report] + argv, env)
        with open(report) as f:
            counts = [line.split()[1] for line in f if line.startswith(("summary:", "totals:"))]
        os.remove(report)
        return code, int(counts[-1])

    def start(self):
        pass

    def stop(self):
        pass


class Wine:
    name = "windows"

    def __init__(self, program, flush_copy, wine, prefix, mirror):
        self.program = program
        self.flush_copy = flush_copy
        self.wine = wine
        self.wineserver = os.path.join(os.path.dirname(wine), "wineserver")
        self.prefix = prefix
        self.mirror = mirror
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "WINEPREFIX": prefix,
                    "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=",
                    "HOME": os.path.join(prefix, "home"), "LC_ALL": "C"}

    def path(self, path):
        return "Z:" + path.replace("/", "\\")

    def conversion(self, args):
        return [self.wine, self.program] + args

    def floor(self, pairs):
        argv = [self.wine, self.flush_copy]
        for source, target in pairs:
            argv += [self.path(source), self.path(target)]
        return [argv]

    def start(self):
        # A fresh prefix, a persistent server for it (so that no run pays for
        # starting one) and the 2.0 configuration in its registry.
        shutil.rmtree(self.prefix, ignore_errors=True)
        subprocess.run([os.path.join(ROOT, "cmake", "wine-run.sh"), self.prefix], check=True)
        subprocess.run([self.wineserver, "-p"], env=self.env, check=True)
        subprocess.run([self.wine, "regedit", "/S", self.path(self.mirror)], env=self.env, check=True)

    def stop(self):
        subprocess.run([os.path.join(ROOT, "cmake", "wine-stop.sh"), self.prefix],
                       env=dict(os.environ, GEMBROKE_WINESERVER=self.wineserver), check=False)


def generate(work, names):
    for name in names:
        extra, parts = DATA[name]
        folder = os.path.join(work, name)
        if all(os.path.exists(os.path.join(folder, part)) for part in parts):
            continue
        print("generating %s (%d unknown sections)" % (name, extra), flush=True)
        args = [sys.executable, GENERATOR, "--out", folder, "--extra", str(extra)]
        for part in parts:
            args += ["--only", part]
        subprocess.run(args, check=True)


def conversion_command(build, row, data, out, mirror):
    """The argv and environment of the row's conversion."""
    env = dict(build.env)
    if row.kind == "v21":
        args = ["-inVersion", "2.1", "-outVersion", "2.2", "-inPath", build.path(os.path.join(data, "v21")),
                "-outPath", build.path(out)]
    elif row.kind == "v22":
        args = ["-inVersion", "2.2", "-outVersion", "2.2", "-inPath", build.path(out), "-outPath",
                build.path(out)]
    elif row.kind == "v20-ini":
        args = ["-inVersion", "2.0", "-outVersion", "2.2", "-outPath", build.path(out)]
        env["GEMBROKE_REGISTRY"] = mirror
    else:
        args = ["-inVersion", "2.0", "-outVersion", "2.2"]
        env["GEMBROKE_REGISTRY"] = mirror
    return build.conversion(args), env


class Measurement:
    """One row of one build: its folder, its two commands and their samples."""

    def __init__(self, build, row, work):
        self.build = build
        self.row = row
        self.label = row.label(build.name)
        data = os.path.join(work, row.data)
        self.out = os.path.join(work, "%s-%s" % (build.name, row.name.replace(" ", "-").replace(",", "")))
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(os.path.join(self.out, "floor"))
        self.target = os.path.join(data, "v22-target", "Gembroke.ini")
        self.mirror_source = os.path.join(data, "v20", "HKEY_CURRENT_USER.reg")
        self.mirror = os.path.join(self.out, "hkcu.reg")
        self.conversion, self.env = conversion_command(build, row, data, self.out, self.mirror)
        self.pairs = []
        self.floor = []
        self.written_bytes = 0
        self.samples = {"conversion": [], "floor": [], "conversion_rss": [], "floor_rss": []}

    def fail(self, message):
        sys.exit("%s / %s: %s" % (self.build.name, self.label, message))

    def expect_code(self, code, where, hint=""):
        """Stops the benchmark when a conversion ended with a code its row does not expect."""
        if code not in self.row.codes:
            self.fail("result code %d %s, expected %s%s" % (code, where, sorted(self.row.codes), hint))

    def prepare_conversion(self):
        for path in glob.glob(os.path.join(self.out, "*.ini")) + glob.glob(os.path.join(self.out, ".*")):
            os.remove(path)
        if self.row.target:
            shutil.copyfile(self.target, os.path.join(self.out, "Gembroke.ini"))
        if self.row.kind.startswith("v20") and self.build.name == "native":
            shutil.copyfile(self.mirror_source, self.mirror)
        # Nothing of the preparation may still be on its way to the disk.
        os.sync()

    def prepare_floor(self):
        for _, destination in self.pairs:
            if os.path.exists(destination):
                os.remove(destination)
        os.sync()

    def check_once(self):
        """One checked run, which also leaves the files the floor writes."""
        self.prepare_conversion()
        with open(os.path.join(self.out, "check.log"), "wb") as log:
            _, code, _ = spawn(self.conversion, self.env, stdout=log.fileno())
        self.expect_code(code, "in the checked run", "; see %s/check.log" % self.out)
        for i, name in enumerate(self.row.written):
            written = os.path.join(self.out, name)
            if not os.path.isfile(written):
                self.fail("%s was not written" % written)
            source = os.path.join(self.out, "floor", "src%d" % i)
            shutil.copyfile(written, source)
            self.pairs.append((source, os.path.join(self.out, "floor", "dst%d" % i)))
        self.written_bytes = os.path.getsize(os.path.join(self.out, self.row.written[0]))
        self.floor = self.build.floor(self.pairs)

    def run_conversion(self, keep):
        self.prepare_conversion()
        seconds, code, _ = spawn(self.conversion, self.env)
        self.expect_code(code, "in a timed run")
        if keep:
            self.samples["conversion"].append(seconds)

    def run_floor(self, keep):
        self.prepare_floor()
        total = 0.0
        for argv in self.floor:
            seconds, code, _ = spawn(argv, self.env)
            if code != 0:
                self.fail("floor command failed: %s" % " ".join(argv))
            total += seconds
        if keep:
            self.samples["floor"].append(total)

    def time_rounds(self, runs, warmup):
        for round_ in range(warmup + runs):
            keep = round_ >= warmup
            sides = [self.run_conversion, self.run_floor]
            if round_ % 2 == 1:
                sides.reverse()
            for side in sides:
                side(keep)

    def peak_rss(self, argv):
        report = os.path.join(self.out, "peak-rss.txt")
        _, code, _ = spawn(["/usr/bin/time", "-f", "%M", "-o", report] + argv, self.env)
        with open(report) as f:
            return code, int(f.read().split()[-1])

    def measure_memory(self, rss_runs):
        for _ in range(rss_runs):
            self.prepare_conversion()
            code, kib = self.peak_rss(self.conversion)
            self.expect_code(code, "in a memory run")
            self.samples["conversion_rss"].append(kib)
            self.prepare_floor()
            self.samples["floor_rss"].append(max(self.peak_rss(argv)[1] for argv in self.floor))

    def count_instructions(self):
        instructions = {}
        if hasattr(self.build, "instructions"):
            self.prepare_conversion()
            code, instructions["conversion"] = self.build.instructions(self.conversion, self.env, self.out)
            self.expect_code(code, "in the counted run")
            self.prepare_floor()
            instructions["floor"] = sum(self.build.instructions(argv, self.env, self.out)[1] for argv in self.floor)
        return instructions

    def result(self, runs, instructions):
        samples = self.samples
        conversion_ms = statistics.median(samples["conversion"]) * 1000
        floor_ms = statistics.median(samples["floor"]) * 1000
        return {
            "build": self.build.name, "row": self.label, "runs": runs,
            "conversion_ms": conversion_ms, "floor_ms": floor_ms, "ratio": conversion_ms / floor_ms,
            "peak_mib": max(samples["conversion_rss"]) / 1024, "floor_peak_mib": max(samples["floor_rss"]) / 1024,
            "written_kib": self.written_bytes // 1024, "samples": samples,
            "instructions": instructions.get("conversion"), "floor_instructions": instructions.get("floor"),
        }


def measure(build, row, work, runs, warmup, rss_runs):
    measurement = Measurement(build, row, work)
    measurement.check_once()
    measurement.time_rounds(runs, warmup)
    measurement.measure_memory(rss_runs)
    return measurement.result(runs, measurement.count_instructions())


def millions(count):
    return "-" if count is None else "%.2f" % (count / 1e6)


def table(results):
    lines = ["| build | conversion | median ms | floor ms | ratio | instructions M | floor instructions M "
             "| peak MiB | floor peak MiB | written KiB | runs |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in results:
        lines.append("| %s | %s | %.1f | %.1f | %.2f | %s | %s | %.1f | %.1f | %d | %d |" % (
            r["build"], r["row"], r["conversion_ms"], r["floor_ms"], r["ratio"], millions(r["instructions"]),
            millions(r["floor_instructions"]), r["peak_mib"], r["floor_peak_mib"], r["written_kib"], r["runs"]))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True, help="folder for data sets and runs")
    parser.add_argument("--native", help="the native program")
    parser.add_argument("--windows", help="GembrokeConfig.exe of the Windows build")
    parser.add_argument("--flush-copy", help="flush_copy.exe of the Windows build")
    parser.add_argument("--wine", default="/usr/lib/wine/wine64")
    parser.add_argument("--runs", type=int, default=30, help="timed runs per native row")
    parser.add_argument("--wine-runs", type=int, default=10, help="timed runs per Windows row")
    parser.add_argument("--large-runs", type=int, default=3, help="timed runs per 100-200 MB row")
    parser.add_argument("--rss-runs", type=int, default=3, help="runs per row for peak memory (1 when large)")
    parser.add_argument("--large", action="store_true", help="also the 100-200 MB rows")
    parser.add_argument("--rows", help="only rows whose name contains one of these comma-separated texts")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    rows = [row for row in ROWS if args.large or not row.large]
    if args.rows:
        wanted = args.rows.split(",")
        rows = [row for row in rows
                if any(text in name for text in wanted for name in [row.name, *row.labels.values()])]

    builds = []
    if args.native:
        builds.append(Native(os.path.abspath(args.native), work))
    if args.windows:
        builds.append(Wine(os.path.abspath(args.windows), os.path.abspath(args.flush_copy), args.wine,
                           os.path.join(work, "wineprefix"), os.path.join(work, "x1", "v20",
                                                                          "HKEY_CURRENT_USER.reg")))
    generate(work, sorted({row.data for row in rows} | ({"x1"} if args.windows else set())))

    results = []
    for build in builds:
        build.start()
        try:
            for row in rows:
                if build.name not in row.builds:
                    continue
                runs = args.large_runs if row.large else (args.wine_runs if build.name == "windows" else args.runs)
                warmup = 1 if row.large or build.name == "windows" else 3
                print("%s: %s (%d runs)" % (build.name, row.label(build.name), runs), flush=True)
                rss_runs = 1 if row.large else args.rss_runs
                results.append(measure(build, row, work, runs, warmup, rss_runs))
                r = results[-1]
                print("  %.1f ms against %.1f ms (%.2f), %s M instructions, peak %.1f MiB" % (
                    r["conversion_ms"], r["floor_ms"], r["ratio"], millions(r["instructions"]), r["peak_mib"]),
                    flush=True)
        finally:
            build.stop()

    text = table(results)
    with open(os.path.join(work, "results.md"), "w") as f:
        f.write(text)
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    print()
    print(text)
    print("Table written to %s/results.md, every sample to %s/results.json" % (work, work))


if __name__ == "__main__":
    main()
