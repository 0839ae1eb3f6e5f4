"""bench.py --calls: where the time goes per file. Every tool removes two tiny products (the
same tree shape, SMALL and LARGE files) under WINEDEBUG=+relay; the difference between the two
runs, divided by the difference in files, is what one more file costs:

  - the Win32 calls the tool's own image makes (calls whose return address lies inside it),
  - the ntdll Nt* calls made on its behalf by any DLL: each is a system call into Wine's Unix
    side, most of them a request to the wineserver.
"""
import collections
import os
import re
import shutil
import struct
import subprocess

SMALL, LARGE = 100, 200
CALL = re.compile(r"^[0-9a-f]+:Call ([A-Za-z0-9_.]+)\.([A-Za-z0-9_]+)\(.*\) ret=([0-9a-f]+)$")


def image_range(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    base = struct.unpack_from("<I", data, pe + 24 + 28)[0]
    size = struct.unpack_from("<I", data, pe + 24 + 56)[0]
    return base, base + size


def count_calls(trace_path, image):
    """Calls of the tool's own process. A process it starts (a program it runs) inherits
    WINEDEBUG and is traced too: a thread whose first line starts a process (the relay's own
    set-up), other than the first thread of the trace, is another process's and is left out."""
    own = collections.Counter()
    nt = collections.Counter()
    first_tid = None
    others = set()
    seen = set()
    with open(trace_path, "r", encoding="latin-1") as trace:
        for line in trace:
            tid = line.split(":", 1)[0]
            if tid not in seen:
                seen.add(tid)
                if first_tid is None:
                    first_tid = tid
                elif "relay:load_list" in line or "reason=PROCESS_ATTACH" in line:
                    others.add(tid)
            if tid in others:
                continue
            match = CALL.match(line.rstrip("\n"))
            if not match:
                continue
            dll, function, ret = match.group(1).upper(), match.group(2), int(match.group(3), 16)
            if image[0] <= ret < image[1]:
                own[dll + "." + function] += 1
            if dll == "NTDLL" and function.startswith("Nt"):
                nt[function] += 1
    return own, nt


def per_file(small, large, files):
    names = set(small) | set(large)
    result = {name: (large[name] - small[name]) / files for name in names}
    return {name: value for name, value in result.items() if value >= 0.05}


def run(args, bench):
    build = os.path.abspath(args.build_dir)
    root = os.path.join(build, "bench", "calls-wine")
    data_dir = os.path.join(build, "bench", "calls-data")
    subprocess.run([bench.WINE_ENV, "stop", root], stdin=subprocess.DEVNULL)
    wine = bench.Wine(root)
    report = []
    try:
        harness = bench.Bench(build, wine)
        harness.install_programs()
        for style in ["files", "tree"]:
            sizes = {}
            for n in (SMALL, LARGE):
                size = bench.Size(n, style, data_dir)
                size.generate()
                size.build_nsis(os.path.join(build, "bench", "cache"), "0-%d" % (os.cpu_count() - 1))
                harness.place(size)
                sizes[n] = size
            for tool in bench.TOOLS:
                counts = {}
                for n, size in sizes.items():
                    trace = os.path.join(data_dir, "relay-%s-%s-%d.txt" % (tool, style, n))
                    harness.prepare(size)
                    command = harness.tool_command(tool, size)
                    env = dict(wine.env, WINEDEBUG="+relay")
                    with open(trace, "wb") as errors:
                        subprocess.run(["wine"] + command, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=errors, timeout=600)
                    left = harness.leftovers(size)

                    if left:
                        report.append("%s (%s, %d files) left: %s" % (tool, style, n, "; ".join(left)))
                    if tool == "nsis":
                        exe = os.path.join(bench.unix_path(wine.drive_c, size.bench_dir), "nsis-uninst.exe")
                    elif tool == "ours":
                        exe = os.path.join(harness.bin, "uninst.exe")
                    else:
                        exe = os.path.join(harness.bin, "bench-%s.exe" % tool)
                    counts[n] = count_calls(trace, image_range(exe))
                    os.remove(trace)
                files = LARGE - SMALL
                own = per_file(counts[SMALL][0], counts[LARGE][0], files)
                nt = per_file(counts[SMALL][1], counts[LARGE][1], files)
                report.append("%s, %s style: %.1f own Win32 calls per file: %s" % (
                    bench.TOOL_NAMES[tool], style, sum(own.values()),
                    ", ".join("%s %.2f" % (k, v) for k, v in sorted(own.items(), key=lambda i: -i[1]))))
                report.append("    %.1f ntdll Nt* calls per file: %s" % (
                    sum(nt.values()),
                    ", ".join("%s %.2f" % (k, v) for k, v in sorted(nt.items(), key=lambda i: -i[1]))))
    finally:
        wine.stop()
        shutil.rmtree(data_dir, ignore_errors=True)
    print("\n".join(report))
    return 0
