#!/usr/bin/env python3
"""make bench: how fast our uninstaller removes a product, against two baselines of ours and
NSIS's uninstaller, all timed in one Wine prefix of the bench's own, in the same run. Ours runs
twice over: as a second stage started with the log (uninst.exe -s LOG), and as a deployment
tool runs it, both stages (uninst.exe /VERYSILENT started in the product's folder, timed until
it has ended and its own file and folder are gone as well).

    bench.py [--build-dir build]            the benchmark; prints the table
    bench.py --smoke --wine-root ROOT       a short check for make test: a 300-file product,
                                            removed by ours and the two baselines, no timing
    bench.py --calls                        Win32 calls per file of every tool (WINEDEBUG=+relay)
    bench.py --order [N]                    the floor deleting an N-file tree (default 20,000) in
                                            the order it was made and in the order a folder walk
                                            meets the files, beside ours, which walks

Environment: BENCH_RUNS (timed runs per tool and size, default 5; at most 3 for 100,000 files
and more), BENCH_SIZES (e.g. "2000,20000"; an entry may name its log style: "20000:tree"),
BENCH_CPU (the CPU that Wine's server and the timed process share; default: the idlest),
BENCH_SYNC=1 (write every fresh copy of the product to disk before the run; by default it stays
in the page cache, see prepare()).

Every run starts from a fresh copy of the product (the snapshot written once per size), its
registry keys and its INI file. After every run the tree, the keys, the value and the INI entry
must be gone and the bystanders still there; a run that left anything is a failure, not a time.
"""
import argparse
import datetime
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
WINE_ENV = os.path.join(SOURCE, "tests", "wine-env.sh")
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import generate  # noqa: E402

PRODUCT_ROOT = "C:\\BenchProduct"
BENCH_DIR = "C:\\bench"
DEFAULT_SIZES = "2,2000,18000,20000,100000"  # 2 files: what each tool costs to start
LARGE_SIZE = 100000          # from here on at most LARGE_RUNS runs
LARGE_RUNS = 3
RUN_TIMEOUT = 300            # a set-up step or check; a timed run gets run_timeout(n)
TARGET_FLOOR_RATIO = 1.25
TARGET_NSIS_RATIO = 0.5
OUR_PAUSES = 0.1             # the second stage's 100 ms pause before the last folder, seconds
DEPLOY_PAUSES = 0.1          # the two-stage run has the same one: its second stage waits for no clock
DEPLOY_GONE_TIMEOUT = 20     # after the first stage, for its own file and folder to go, seconds
TARGET_GROWTH = 5.5          # t(100,000) / t(20,000), U-line style
TARGET_SIZE = 16 * 1024
TOOLS = ["ours", "deploy", "floor", "loop", "nsis"]
TOOL_NAMES = {"ours": "ours (uninst.exe -s)", "deploy": "ours, both stages",
              "floor": "floor (DeleteFileA)",
              "loop": "literal loop", "nsis": "NSIS uninstaller"}
STYLE_NAMES = {"files": "P per file + U", "tree": "U over top"}
STARTUP_SIZE = 1000          # below this a size shows start-up costs: no targets


def log(message):
    print(message, file=sys.stderr, flush=True)


def unix_path(drive_c, windows_path):
    assert windows_path[:3].upper() == "C:\\", windows_path
    return os.path.join(drive_c, *windows_path[3:].split("\\"))


def parse_sizes(text):
    sizes = []
    for entry in text.replace(" ", "").split(","):
        if not entry:
            continue
        n, _, style = entry.partition(":")
        n = int(n)
        sizes.append((n, style or ("files" if n <= 18000 else "tree")))
    return sizes


def pick_cpu():
    """The allowed CPU that was idlest over half a second (not CPU 0 when there is a choice)."""
    if os.environ.get("BENCH_CPU"):
        return int(os.environ["BENCH_CPU"])
    allowed = sorted(os.sched_getaffinity(0))

    def idle():
        result = {}
        with open("/proc/stat") as stat:
            for line in stat:
                fields = line.split()
                if fields[0].startswith("cpu") and fields[0] != "cpu":
                    result[int(fields[0][3:])] = int(fields[4]) + int(fields[5])
        return result
    before = idle()
    time.sleep(0.5)
    after = idle()
    candidates = [c for c in allowed if c != 0] or allowed
    return max(candidates, key=lambda c: (after.get(c, 0) - before.get(c, 0), c))


class Wine:
    """The bench's Wine: a prefix made by tests/wine-env.sh, optionally pinned to one CPU."""

    def __init__(self, root, cpu=None):
        self.root = root
        self.cpu = cpu
        if subprocess.run([WINE_ENV, "ensure", root], stdin=subprocess.DEVNULL).returncode:
            raise SystemExit("bench: could not set up Wine in " + root)
        self.env = dict(os.environ)
        with open(os.path.join(root, "env")) as env:
            for line in env:
                name, _, value = line.strip()[len("export "):].partition("=")
                self.env[name] = value.strip("'")
        self.drive_c = os.path.join(self.env["WINEPREFIX"], "drive_c")

    def pin(self):
        """Restarts the prefix's server on the bench's CPU: every Wine process started after
        this (services, explorer, the timed tools) shares that CPU with it."""
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-k"], env=self.env, **quiet)
        subprocess.run(["wineserver", "-w"], env=self.env, **quiet)
        subprocess.run(["taskset", "-c", str(self.cpu), "wineserver", "-p"], env=self.env, **quiet)

    def command(self, args):
        prefix = ["taskset", "-c", str(self.cpu)] if self.cpu is not None else []
        return prefix + ["wine"] + args

    def run(self, args, timeout=RUN_TIMEOUT, capture=False):
        result = subprocess.run(self.command(args), env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=timeout)
        return result.returncode, (result.stdout.decode("latin-1") if capture else "")

    def timed(self, args, stderr_path, timeout, cwd=None, done=None):
        """Wall time of one Wine process, and its exit code (None when it had to be killed).
        With `done`, the time goes on after the process has ended until done() is true (for
        at most DEPLOY_GONE_TIMEOUT seconds); `cwd` is the process's current directory."""
        with open(stderr_path, "wb") as errors:
            start = time.perf_counter()
            try:
                result = subprocess.run(self.command(args), env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=errors, timeout=timeout,
                                        cwd=cwd)
            except subprocess.TimeoutExpired:
                return time.perf_counter() - start, None
            if done:
                deadline = time.perf_counter() + DEPLOY_GONE_TIMEOUT
                while not done() and time.perf_counter() < deadline:
                    time.sleep(0.002)
            return time.perf_counter() - start, result.returncode


    def stop(self):
        subprocess.run([WINE_ENV, "stop", self.root], stdin=subprocess.DEVNULL)


class Size:
    """One product size: its snapshot on the Unix side and its files in the prefix."""

    def __init__(self, n, style, data_dir, root=PRODUCT_ROOT, bench_dir=None):
        self.n = n
        self.style = style
        self.data = os.path.join(data_dir, "%d-%s" % (n, style))
        self.root = root
        self.bench_dir = bench_dir or "%s\\%d" % (BENCH_DIR, n)
        self.meta = None
        self.nsis_setup = None
        self.error = None

    def generate(self):
        shutil.rmtree(self.data, ignore_errors=True)
        os.makedirs(self.data)
        self.meta = generate.generate(self.data, self.n, self.style, self.root, self.bench_dir, 1)

    def build_nsis(self, cache_dir, cpus):
        """makensis is slow for long scripts (about a minute for 100,000 lines): its output is
        kept in the build's cache, named by the script's digest."""
        script = os.path.join(self.data, "uninst.nsi")
        with open(script, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()[:16]
        cached = os.path.join(cache_dir, "nsis-setup-%s.exe" % digest)
        if not os.path.exists(cached):
            result = subprocess.run(["taskset", "-c", cpus, "makensis", "-V1", "uninst.nsi"],
                                    cwd=self.data, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if result.returncode:
                raise RuntimeError("makensis failed:\n" + result.stdout.decode(errors="replace"))
            os.makedirs(cache_dir, exist_ok=True)
            shutil.move(os.path.join(self.data, "setup.exe"), cached + ".part")
            os.rename(cached + ".part", cached)
        self.nsis_setup = cached


class Bench:
    def __init__(self, build_dir, wine, bin_dir=BENCH_DIR + "\\bin"):
        self.build = build_dir
        self.wine = wine
        self.bin_dir = bin_dir
        self.bin = unix_path(wine.drive_c, bin_dir)
        self.sync = os.environ.get("BENCH_SYNC") == "1"
        self.errors_dir = os.path.join(build_dir, "bench", "errors")
        os.makedirs(self.errors_dir, exist_ok=True)

    def install_programs(self):
        """Our programs, copied out of the build (uninst.exe must not be a first stage: it
        runs from outside the product, started with the log's path)."""
        os.makedirs(self.bin, exist_ok=True)
        programs = {"uninst.exe": "uninst.exe", "uninst-plan.exe": "uninst-plan.exe",
                    "bench-floor.exe": "bench/bench-floor.exe",
                    "bench-loop.exe": "bench/bench-loop.exe",
                    "bench-check.exe": "bench/bench-check.exe"}
        for name, relative in programs.items():
            source = os.path.join(self.build, relative)
            if not os.path.exists(source):
                raise SystemExit("bench: %s is missing: build first (make build)" % source)
            shutil.copyfile(source, os.path.join(self.bin, name))

    def place(self, size):
        """The size's list, registry file and NSIS uninstaller, inside the prefix."""
        place = unix_path(self.wine.drive_c, size.bench_dir)
        os.makedirs(place, exist_ok=True)
        for name in ["files.lst", "bench.reg"]:
            shutil.copyfile(os.path.join(size.data, name), os.path.join(place, name))
        if size.nsis_setup:
            shutil.copyfile(size.nsis_setup, os.path.join(place, "setup.exe"))
            uninstaller = os.path.join(place, "nsis-uninst.exe")
            if os.path.exists(uninstaller):
                os.remove(uninstaller)
            # The installer only writes its uninstaller (WriteUninstaller), nothing else.
            self.wine.run([size.bench_dir + "\\setup.exe", "/S"])
            if not os.path.exists(uninstaller):
                raise SystemExit("bench: NSIS's installer wrote no uninstaller for %d" % size.n)

    def prepare(self, size):
        product = unix_path(self.wine.drive_c, size.root)
        if os.path.lexists(product):
            shutil.rmtree(product)
        subprocess.run(["cp", "-a", os.path.join(size.data, "product"), product], check=True)
        shutil.copyfile(os.path.join(size.data, "bench.ini"),
                        unix_path(self.wine.drive_c, size.bench_dir + "\\bench.ini"))
        rc, _ = self.wine.run(["reg", "import", size.bench_dir + "\\bench.reg"])
        if rc:
            raise SystemExit("bench: reg import failed (%d)" % rc)
        # The copy is not written to disk. Deleting files whose blocks are on disk makes the
        # file system free those blocks (and trim them, mounted with discard as on the machine
        # this was written on): the same work for every tool, about twice what the fastest tool
        # costs itself (20,000 files: 4.6 s instead of 1.4 s), and it varied by up to a factor
        # of two between runs. BENCH_SYNC=1 measures that case.
        if self.sync:
            os.sync()

    def tool_command(self, tool, size):
        if tool == "ours":
            return [self.bin_dir + "\\uninst.exe", "-s", size.root + "\\" + generate.LOG_NAME]
        if tool == "deploy":
            # As a deployment tool runs it: the first stage, from the product's folder, finds
            # the log beside itself.
            return [size.root + "\\uninst.exe", "/VERYSILENT"]
        if tool == "nsis":
            # _?= runs the uninstaller in place and synchronously (no copy of itself).
            return [size.bench_dir + "\\nsis-uninst.exe", "/S", "_?=" + size.root]
        return ["%s\\bench-%s.exe" % (self.bin_dir, tool), size.bench_dir + "\\files.lst"]


    def leftovers(self, size):
        """What a run left that it should have removed, or removed that it should have left."""
        left = []
        product = unix_path(self.wine.drive_c, size.root)
        if os.path.lexists(product):
            files, folders, examples = 0, 0, []
            for directory, subdirs, names in os.walk(product):
                folders += 1
                files += len(names)
                examples += [os.path.join(directory, name) for name in names[:3 - len(examples)]]
            left.append("tree: %d files in %d folders left, e.g. %s"
                        % (files, folders, ", ".join(os.path.relpath(e, self.wine.drive_c)
                                                     for e in examples) or "(folders only)"))
        rc, out = self.wine.run([self.bin_dir + "\\bench-check.exe", size.bench_dir + "\\files.lst"],
                                capture=True)
        left += [line.strip() for line in out.splitlines() if line.strip()]
        if rc and not left:
            left.append("bench-check.exe failed (%d)" % rc)
        return left

    def run_once(self, tool, size, label):
        started = time.monotonic()
        self.prepare(size)
        product = unix_path(self.wine.drive_c, size.root)
        cwd, done = None, None
        if tool == "deploy":
            # The uninstaller in the product's folder, started there. Timed until the first
            # stage has ended and its own file and folder, which go after it, are gone too.
            shutil.copyfile(os.path.join(self.bin, "uninst.exe"), os.path.join(product, "uninst.exe"))
            cwd, done = product, lambda: not os.path.lexists(product)
        self.last_prepare = time.monotonic() - started
        errors = os.path.join(self.errors_dir, "%s-%d-%s.txt" % (tool, size.n, label))
        seconds, rc = self.wine.timed(self.tool_command(tool, size), errors, run_timeout(size.n),
                                      cwd, done)
        left = self.leftovers(size)
        if rc is None:
            left.append("killed after %.0f s" % seconds)
        elif rc:
            left.append("exit code %d" % rc)
        if left:
            with open(errors, "rb") as f:
                tail = f.read()[-2000:].decode("latin-1").strip()
            if tail:
                left.append("stderr: " + tail.replace("\n", " | "))
        return seconds, left


def run_timeout(n):
    """Generous: a tool that waits for an answer (a message box) is caught, not waited for."""
    return 60 + n / 100


def ratio(a, b):
    return a / b if a and b else None


def fmt_ratio(value):
    return "%.2f" % value if value is not None else "-"


def summarise(times):
    return statistics.median(times), min(times), max(times)


def write_plan_logs(directory):
    """The largest log the loader takes whole (19,999 actions and 1,000 strings) and an
    empty one."""
    os.makedirs(directory, exist_ok=True)
    lines = ["[Uninstall]"] + ["A%d,Message string number %d of the bench" % (i, i)
                               for i in range(1, 1001)]
    actions = []
    for i in range(19000):
        actions.append("P0,C:\\BenchProduct\\folder%03d\\file%05d.dat,0" % (i // 40, i))
    for i in range(960):
        actions.append("U0,C:\\BenchProduct\\folder%03d,1" % i)
    for i in range(30):
        actions.append("J0,1,Software\\BenchProduct\\Key%02d," % i)
    for i in range(9):
        actions.append("M0,C:\\bench\\bench.ini,Section%d,Key" % i)
    assert len(actions) == generate.ACTION_CAPACITY
    generate.write_lines(os.path.join(directory, "max.log"), lines + actions)
    open(os.path.join(directory, "empty.log"), "wb").close()
    return os.path.getsize(os.path.join(directory, "max.log"))


def time_plan(bench, runs):
    wine = bench.wine
    size = write_plan_logs(unix_path(wine.drive_c, BENCH_DIR + "\\plan"))
    plan = bench.bin_dir + "\\uninst-plan.exe"
    rc, out = wine.run([plan, BENCH_DIR + "\\plan\\max.log"], capture=True)
    counts = (sum(1 for l in out.splitlines() if l.startswith("action\t")),
              sum(1 for l in out.splitlines() if l.startswith("string\t")))
    times = {"max": [], "empty": []}
    for r in range(runs):
        for name in (["max", "empty"] if r % 2 == 0 else ["empty", "max"]):
            seconds, _ = wine.timed([plan, "%s\\plan\\%s.log" % (BENCH_DIR, name)], os.devnull,
                                    RUN_TIMEOUT)
            times[name].append(seconds)
    return {"bytes": size, "exit": rc, "actions": counts[0], "strings": counts[1], "times": times}


def open_bench(build, wine_root, cpu):
    """The bench's Wine, started afresh with its server on `cpu`, and our programs in it."""
    subprocess.run([WINE_ENV, "stop", wine_root], stdin=subprocess.DEVNULL)
    wine = Wine(wine_root, cpu)
    try:
        wine.pin()
        bench = Bench(build, wine)
        bench.install_programs()
    except BaseException:
        wine.stop()
        raise
    return wine, bench


def run_bench(args):
    runs = int(os.environ.get("BENCH_RUNS", "5"))
    sizes = parse_sizes(os.environ.get("BENCH_SIZES", DEFAULT_SIZES))
    build = os.path.abspath(args.build_dir)
    bench_root = os.path.join(build, "bench")
    wine_root = os.path.join(bench_root, "wine")
    data_dir = os.path.join(bench_root, "data")
    cache_dir = os.path.join(bench_root, "cache")
    started = time.monotonic()

    cpu = pick_cpu()
    others = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)) if c != cpu) or str(cpu)
    log("bench: Wine's server and the timed tools on CPU %d; sizes %s; %d runs"
        % (cpu, ", ".join("%d (%s)" % s for s in sizes), runs))
    wine, bench = open_bench(build, wine_root, cpu)
    try:
        # The products first (seconds), then NSIS's installers in the background while the
        # small sizes are timed on the bench's CPU.
        products = [Size(n, style, data_dir) for n, style in sizes]
        for size in products:
            size.generate()
        os.sync()
        log("bench: products written (%.0f s)" % (time.monotonic() - started))

        def build_all():
            for size in products:
                try:
                    size.build_nsis(cache_dir, others)
                except Exception as error:  # reported with the size
                    size.error = str(error)
                size.ready.set()
        for size in products:
            size.ready = threading.Event()
        builder = threading.Thread(target=build_all, daemon=True)
        builder.start()

        results = {}
        failures = []
        warmed = False
        for size in products:
            size.ready.wait()
            if size.error:
                raise SystemExit("bench: " + size.error)
            bench.place(size)
            if not warmed:
                # Wine's first processes start its services and load its DLLs: not timed.
                for tool in TOOLS:
                    _, left = bench.run_once(tool, size, "warm-up")
                    if left:
                        log("bench: warm-up of %s left: %s" % (tool, "; ".join(left)))
                warmed = True
            size_runs = min(runs, LARGE_RUNS) if size.n >= LARGE_SIZE else runs
            for r in range(size_runs):
                order = TOOLS[r % len(TOOLS):] + TOOLS[:r % len(TOOLS)]
                for tool in order:
                    seconds, left = bench.run_once(tool, size, "run%d" % (r + 1))
                    entry = results.setdefault((size.n, size.style, tool), {"times": [], "failed": []})
                    if left:
                        entry["failed"].append(left)
                        failures.append((size.n, size.style, tool, r + 1, left))
                        log("  %6d %-5s %-6s run %d/%d  FAILED: %s"
                            % (size.n, size.style, tool, r + 1, size_runs, "; ".join(left)))
                    else:
                        entry["times"].append(seconds)
                        log("  %6d %-5s %-6s run %d/%d  %.3f s  (set-up %.1f s)"
                            % (size.n, size.style, tool, r + 1, size_runs, seconds,
                               bench.last_prepare))
            # The product's snapshot is done with; NSIS's installers stay in the cache.
            shutil.rmtree(size.data, ignore_errors=True)

        plan = time_plan(bench, max(runs, 3))
        nsis_sizes = {size.n: os.path.getsize(unix_path(wine.drive_c, size.bench_dir + "\\nsis-uninst.exe"))
                      for size in products}
        report = format_report(products, results, failures, plan, build, nsis_sizes, cpu,
                               time.monotonic() - started, bench.sync)
    finally:
        wine.stop()
        shutil.rmtree(data_dir, ignore_errors=True)
    print(report)
    with open(os.path.join(bench_root, "results.txt"), "w") as out:
        out.write(report + "\n")
    return 1 if failures else 0


def format_report(products, results, failures, plan, build, nsis_sizes, cpu, elapsed, synced):
    lines = []
    out = lines.append
    out("Benchmark %s, %s, %s, CPU %d of %d, product copies %s, %.0f s in all"
        % (datetime.date.today().isoformat(), os.uname().nodename,
           subprocess.run(["wine", "--version"], stdout=subprocess.PIPE).stdout.decode().strip(),
           cpu, os.cpu_count(), "written to disk" if synced else "in the page cache", elapsed))
    out("")
    out("%8s  %-15s %-21s %9s  %-15s %7s %7s  %s"
        % ("N", "log style", "tool", "median s", "min-max s", "x floor", "x NSIS", "runs"))
    medians = {}
    for size in products:
        for tool in TOOLS:
            entry = results.get((size.n, size.style, tool), {"times": [], "failed": []})
            if entry["times"]:
                medians[(size.n, tool)] = summarise(entry["times"])[0]
    for size in products:
        for tool in TOOLS:
            entry = results.get((size.n, size.style, tool), {"times": [], "failed": []})
            total = len(entry["times"]) + len(entry["failed"])
            runs = "%d/%d ok" % (len(entry["times"]), total)
            if not entry["times"]:
                out("%8d  %-15s %-21s %9s  %-15s %7s %7s  %s" % (size.n, STYLE_NAMES[size.style],
                    TOOL_NAMES[tool], "FAILED", "", "", "", runs))
                continue
            median, low, high = summarise(entry["times"])
            out("%8d  %-15s %-21s %9.3f  %-15s %7s %7s  %s"
                % (size.n, STYLE_NAMES[size.style], TOOL_NAMES[tool], median,
                   "%.3f-%.3f" % (low, high),
                   fmt_ratio(ratio(median, medians.get((size.n, "floor")))),
                   fmt_ratio(ratio(median, medians.get((size.n, "nsis")))), runs))
    out("")
    for n, style, tool, run, left in failures:
        out("FAILED: %d files (%s), %s, run %d: %s" % (n, style, TOOL_NAMES[tool], run, "; ".join(left)))
    if failures:
        out("")

    ours_size = os.path.getsize(os.path.join(build, "uninst.exe"))
    out("Sizes: build/uninst.exe %d bytes (the log is a file of its own); NSIS's uninstaller %s"
        % (ours_size, ", ".join("%d bytes for %d files" % (nsis_sizes[n], n)
                                 for n in sorted(nsis_sizes))))
    plan_max = statistics.median(plan["times"]["max"])
    plan_empty = statistics.median(plan["times"]["empty"])
    out("uninst-plan.exe on the largest log (%d actions, %d strings, %d bytes): median %.3f s; "
        "on an empty log (a Wine process start): %.3f s; loading and planning: %.3f s"
        % (plan["actions"], plan["strings"], plan["bytes"], plan_max, plan_empty,
           plan_max - plan_empty))
    if plan["exit"] or (plan["actions"], plan["strings"]) != (generate.ACTION_CAPACITY, 1000):
        out("  (the plan should list %d actions and 1000 strings and exit with 0; exit code %s)"
            % (generate.ACTION_CAPACITY, plan["exit"]))
    out("Our second stage includes a fixed 100 ms pause (before the last folder): %.3f s of "
        "every time of ours. Both stages (/VERYSILENT from the product's folder, until it has "
        "ended and its folder is gone) have the same one: %.3f s."
        % (OUR_PAUSES, DEPLOY_PAUSES))
    out("")
    out("Targets (the benchmark's figures, not asserted):")
    for size in products:
        if size.n < STARTUP_SIZE:
            continue
        ours = medians.get((size.n, "ours"))
        floor = ratio(ours, medians.get((size.n, "floor")))
        nsis = ratio(ours, medians.get((size.n, "nsis")))
        # The pauses are waits, not work: the figure without them shows the work's own cost.
        working = ratio(ours - OUR_PAUSES if ours is not None else None,
                        medians.get((size.n, "floor")))
        out("  %6d files: ours/floor %s (<= %.2f: %s; %s without the pauses), "
            "ours/NSIS %s (<= %.2f: %s)"
            % (size.n, fmt_ratio(floor), TARGET_FLOOR_RATIO, verdict(floor, TARGET_FLOOR_RATIO),
               fmt_ratio(working), fmt_ratio(nsis), TARGET_NSIS_RATIO,
               verdict(nsis, TARGET_NSIS_RATIO)))
        deploy = medians.get((size.n, "deploy"))
        out("  %6d files: both stages/floor %s (%s without the pause), both stages/NSIS %s, "
            "both stages/ours %s"
            % (size.n, fmt_ratio(ratio(deploy, medians.get((size.n, "floor")))),
               fmt_ratio(ratio(deploy - DEPLOY_PAUSES if deploy is not None else None,
                               medians.get((size.n, "floor")))),
               fmt_ratio(ratio(deploy, medians.get((size.n, "nsis")))), fmt_ratio(ratio(deploy, ours))))
    tree_sizes = sorted(size.n for size in products if size.style == "tree")
    if 20000 in tree_sizes and 100000 in tree_sizes:
        growth = {tool: ratio(medians.get((100000, tool)), medians.get((20000, tool)))
                  for tool in TOOLS}
        out("  t(100000)/t(20000), U-line style: ours %s (<= %.1f: %s); floor %s, literal loop %s, "
            "NSIS %s" % (fmt_ratio(growth["ours"]), TARGET_GROWTH, verdict(growth["ours"], TARGET_GROWTH),
                         fmt_ratio(growth["floor"]), fmt_ratio(growth["loop"]), fmt_ratio(growth["nsis"])))
    out("  uninst.exe %d bytes (<= %d: %s)" % (ours_size, TARGET_SIZE,
                                               verdict(ours_size, TARGET_SIZE)))
    return "\n".join(lines)


def verdict(value, limit):
    if value is None:
        return "no figure"
    return "met" if value <= limit else "MISSED"


def run_smoke(args):
    """make test's case: a small product removed by ours (both ways) and by both baselines, each run
    checked for leftovers. Runs in the test run's shared Wine, under names of its own."""
    build = os.path.abspath(args.build_dir)
    wine = Wine(os.path.abspath(args.wine_root))
    data_dir = os.path.join(build, "bench", "smoke")
    bench_dir = "C:\\bench-smoke"
    size = Size(args.files, "files", data_dir, root=bench_dir + "\\Product", bench_dir=bench_dir)
    bench = Bench(build, wine, bin_dir=bench_dir + "\\bin")
    bench.install_programs()
    size.generate()
    bench.place(size)
    failed = False
    for tool in ["ours", "deploy", "floor", "loop"]:
        seconds, left = bench.run_once(tool, size, "smoke")
        print("%s: %s" % (TOOL_NAMES[tool], "; ".join(left) if left else "removed everything"))
        failed = failed or bool(left)
    shutil.rmtree(data_dir, ignore_errors=True)
    shutil.rmtree(unix_path(wine.drive_c, bench_dir), ignore_errors=True)
    return 1 if failed else 0


def walk_order(folder):
    """The files below `folder` in the order a depth-first walk of its directory listings meets
    them: the order in which our U lines delete them."""
    found = []
    with os.scandir(folder) as entries:
        for entry in entries:
            if entry.is_dir(follow_symlinks=False):
                found += walk_order(entry.path)
            else:
                found.append(entry.path)
    return found


def run_order(args):
    """bench.py --order: the floor removes the same tree twice over, its files once in the
    order they were made (its list's) and once in the order a walk of the folders meets them;
    ours walks. Same prefix, CPU and checks as the benchmark."""
    runs = int(os.environ.get("BENCH_RUNS", "5"))
    build = os.path.abspath(args.build_dir)
    bench_root = os.path.join(build, "bench")
    wine_root = os.path.join(bench_root, "wine")
    data_dir = os.path.join(bench_root, "data")
    cpu = pick_cpu()
    wine, bench = open_bench(build, wine_root, cpu)
    try:
        size = Size(args.order, "tree", data_dir)
        size.generate()
        bench.place(size)

        # The walk's order, read from a fresh copy: the listing's order depends on the names
        # alone (the file system's hash of each name), not on the order of copying.
        bench.prepare(size)
        product = unix_path(wine.drive_c, size.root)
        walked = [size.root + "\\" + os.path.relpath(path, product).replace("/", "\\")
                  for path in walk_order(product)]
        with open(os.path.join(size.data, "files.lst"), encoding="ascii") as listed:
            records = [line.rstrip("\r\n") for line in listed]
        files = [r for r in records if r.startswith("file\t")]
        first = records.index(files[0])
        walked_files = ["file\t" + path for path in walked]
        if sorted(walked_files) != sorted(files):
            raise SystemExit("bench: the walk found other files than the list names")
        lines = records[:first] + walked_files + records[first + len(files):]
        generate.write_lines(unix_path(wine.drive_c, size.bench_dir + "\\walked.lst"), lines)

        commands = {
            "floor, made order": bench.tool_command("floor", size),
            "floor, walk order": [bench.bin_dir + "\\bench-floor.exe", size.bench_dir + "\\walked.lst"],
            "ours": bench.tool_command("ours", size),
        }
        times = {name: [] for name in commands}
        failed = False
        for r in range(runs + 1):  # the first round warms Wine up, untimed
            for name, command in commands.items():
                bench.prepare(size)
                seconds, rc = wine.timed(command, os.devnull, run_timeout(size.n))
                left = bench.leftovers(size)
                if rc:
                    left.append("exit code %s" % rc)
                if left:
                    failed = True
                    log("  %s, run %d: FAILED: %s" % (name, r, "; ".join(left)))
                elif r:
                    times[name].append(seconds)
                    log("  %s, run %d/%d: %.3f s" % (name, r, runs, seconds))
    finally:
        wine.stop()
        shutil.rmtree(data_dir, ignore_errors=True)
    made = statistics.median(times["floor, made order"] or [0])
    print("%d files, medians of %d runs:" % (size.n, runs))
    for name, values in times.items():
        if not values:
            print("  %-18s FAILED" % name)
            continue
        median = statistics.median(values)
        print("  %-18s %7.3f s  %+6.1f us a file against the made order"
              % (name, median, (median - made) * 1e6 / size.n))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--wine-root")
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--calls", action="store_true")
    parser.add_argument("--order", type=int, nargs="?", const=20000)
    args = parser.parse_args()
    if args.smoke:
        if not args.wine_root:
            parser.error("--smoke needs --wine-root")
        return run_smoke(args)
    if args.calls:
        import calls
        return calls.run(args, sys.modules[__name__])
    if args.order:
        return run_order(args)
    return run_bench(args)


if __name__ == "__main__":
    sys.exit(main())
