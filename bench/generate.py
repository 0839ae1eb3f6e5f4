#!/usr/bin/env python3
"""Writes one benchmark product: a tree of small files, its install log, and what every other
tool needs to undo the same installation.

    generate.py OUT N STYLE [--root C:\\BenchProduct] [--bench-dir C:\\bench\\N] [--seed S]

STYLE is "files" (a P line per file and a U line per folder, mode 1) or "tree" (U lines over
the root and its top folders only). OUT receives:

    product/     the tree, copied to ROOT before every run; holds the log, uninstal.ini
    files.lst    the baselines' work list (below), also read by bench-check.exe
    bench.reg    the registry keys and values, for `wine reg import`
    bench.ini    the INI file, copied to BENCH-DIR\\bench.ini before every run
    uninst.nsi   an NSIS script whose uninstaller removes the same things one by one
    meta.json    counts: files, folders, read-only files, log lines and actions

The work list has one record a line, fields separated by tabs, in the order of the work:
    key    ROOT PATH              delete the key with everything below it
    value  ROOT PATH NAME         delete one value
    ini    FILE SECTION KEY       delete one INI entry
    file   PATH                   delete the file
    dir    PATH                   remove the folder (folders come bottom-up)
    keep-key ROOT PATH, keep-ini FILE SECTION KEY: bystanders that must still be there after.
The same tree comes out for the same N and seed.
"""
import argparse
import json
import os
import random

FOLDER_WORDS = ["bin", "lib", "data", "plugins", "locale", "docs", "themes", "modules",
                "resources", "templates", "icons", "sounds", "fonts", "scripts", "config",
                "help", "samples", "extras", "tools", "drivers", "assets", "shaders", "maps"]
FILE_STEMS = ["file", "module", "res", "page", "img", "snd", "data", "item", "part", "tex"]
FILE_EXTENSIONS = ["dll", "dat", "txt", "png", "xml", "bin", "ini", "htm", "js", "cfg"]
MAX_DEPTH = 4            # folders below the root: a few levels
FILES_PER_FOLDER = (20, 50)
LOG_NAME = "uninstal.ini"
ACTION_CAPACITY = 19999  # the loader's action list

REGISTRY_KEYS = [
    ("HKCU", r"Software\BenchProduct"),
    ("HKCU", r"Software\BenchProductAddons"),
]
REGISTRY_VALUE = ("HKCU", r"Software\BenchShared", "InstallPath")
BYSTANDER_KEY = ("HKCU", r"Software\BenchShared")
INI_SECTION, INI_KEY = "BenchProduct", "InstallDir"
BYSTANDER_INI = ("Other", "Stays")
CONTENT = (b"Bench product payload. " * 64)


def build_tree(n, rng):
    """Folders in the order an installer makes them (parents first) and each one's files."""
    folders = [""]                   # paths relative to the root; "" is the root itself
    depth = {"": 0}
    files = {"": [LOG_NAME]}
    remaining = n - 1                # the log is one of the N files
    top_count = max(3, min(12, round((n / 35) ** 0.4)))
    taken = {"": set()}
    root_files = min(remaining, rng.randint(*FILES_PER_FOLDER) // 2)
    while remaining > 0:
        if len(folders) <= top_count:
            parent = ""
        else:
            parent = rng.choice([f for f in folders[1:] if depth[f] < MAX_DEPTH])
        while True:
            name = "%s%02d" % (rng.choice(FOLDER_WORDS), rng.randint(0, 99))
            if name not in taken[parent]:
                break
        taken[parent].add(name)
        path = parent + "\\" + name if parent else name
        folders.append(path)
        depth[path] = depth[parent] + 1
        taken[path] = set()
        files[path] = []
        count = min(remaining, rng.randint(*FILES_PER_FOLDER))
        # The root's own files come with the first folder, so every folder gets some.
        targets = [(path, count)]
        if root_files:
            targets.append(("", min(root_files, remaining - count)))
            root_files = 0
        for folder, k in targets:
            for i in range(k):
                files[folder].append("%s%03d.%s" % (rng.choice(FILE_STEMS), i,
                                                    rng.choice(FILE_EXTENSIONS)))
            remaining -= k
    return folders, files


def win_join(root, relative):
    return root + "\\" + relative if relative else root


def write_lines(path, lines):
    with open(path, "w", newline="\r\n", encoding="ascii") as out:
        for line in lines:
            out.write(line + "\n")


def generate(out, n, style, root, bench_dir, seed):
    rng = random.Random("%d/%d" % (seed, n))
    folders, files = build_tree(n, rng)
    ini_path = bench_dir + "\\bench.ini"
    product = os.path.join(out, "product")

    # The tree on the Unix side, a few files read-only (that is how Wine shows them).
    all_files = [(folder, name) for folder in folders for name in files[folder]]
    readonly = set(rng.sample([f for f in all_files if f[1] != LOG_NAME],
                              min(len(all_files) - 1, max(3, n // 1000))))
    for folder in folders:
        directory = os.path.join(product, *folder.split("\\")) if folder else product
        os.makedirs(directory, exist_ok=True)
        for name in files[folder]:
            if name == LOG_NAME:
                continue
            path = os.path.join(directory, name)
            with open(path, "wb") as f:
                f.write(CONTENT[:rng.randint(32, 1024)])
            if (folder, name) in readonly:
                os.chmod(path, 0o444)

    # The install log.
    root_number = {"HKCR": 0, "HKCU": 1, "HKLM": 2, "HKU": 3}
    log = ["[Uninstall]", "A10,Bench Product", "A48,Uninstall", "A43,Remove %s?"]
    for hive, key in REGISTRY_KEYS:
        log.append("J0,%d,%s," % (root_number[hive], key))
    log.append("J0,%d,%s,%s" % (root_number[REGISTRY_VALUE[0]], REGISTRY_VALUE[1], REGISTRY_VALUE[2]))
    log.append("M0,%s,%s,%s" % (ini_path, INI_SECTION, INI_KEY))
    top = [f for f in folders if "\\" not in f]   # the root and its top folders
    for folder in folders:
        if style == "files":
            log.append("U0,%s,1" % win_join(root, folder))
            log.extend("P0,%s,0" % win_join(root, folder + "\\" + name if folder else name)
                       for name in files[folder] if name != LOG_NAME)
        elif folder in top:
            log.append("U0,%s,1" % win_join(root, folder))
    actions = sum(1 for line in log if line[0] in "JMPU")
    if actions > ACTION_CAPACITY:
        raise SystemExit("generate: %d actions do not fit the action list (%d): use style tree"
                         % (actions, ACTION_CAPACITY))
    write_lines(os.path.join(product, LOG_NAME), log)

    # The baselines' work list: registry, INI entry, files, then folders bottom-up.
    paths = [win_join(root, folder + "\\" + name if folder else name)
             for folder, name in all_files]
    bottom_up = [win_join(root, folder) for folder in reversed(folders)]
    work = ["key\t%s\t%s" % k for k in REGISTRY_KEYS]
    work.append("value\t%s\t%s\t%s" % REGISTRY_VALUE)
    work.append("ini\t%s\t%s\t%s" % (ini_path, INI_SECTION, INI_KEY))
    work.extend("file\t" + p for p in paths)
    work.extend("dir\t" + p for p in bottom_up)
    work.append("keep-key\t%s\t%s" % BYSTANDER_KEY)
    work.append("keep-ini\t%s\t%s\t%s" % (ini_path, BYSTANDER_INI[0], BYSTANDER_INI[1]))
    write_lines(os.path.join(out, "files.lst"), work)

    hive_name = {"HKCU": "HKEY_CURRENT_USER"}
    reg = ["REGEDIT4", ""]
    main = hive_name[REGISTRY_KEYS[0][0]] + "\\" + REGISTRY_KEYS[0][1]
    reg += ["[%s]" % main, '"InstallDir"="%s"' % root.replace("\\", "\\\\"),
            '"Version"=dword:00020001', ""]
    for sub in ["Settings", "Settings\\Window", "Plugins\\Alpha", "Plugins\\Beta", "Plugins\\Gamma"]:
        reg += ["[%s\\%s]" % (main, sub), '"Enabled"=dword:00000001', '"Name"="%s"' % sub.replace("\\", "\\\\"), ""]
    addons = hive_name[REGISTRY_KEYS[1][0]] + "\\" + REGISTRY_KEYS[1][1]
    reg += ["[%s]" % addons, '"Count"=dword:00000002', "", "[%s\\Pack1]" % addons,
            '"Path"="x"', ""]
    reg += ["[%s\\%s]" % (hive_name[REGISTRY_VALUE[0]], REGISTRY_VALUE[1]),
            '"%s"="%s"' % (REGISTRY_VALUE[2], root.replace("\\", "\\\\")), '"Other"="stays"', ""]
    write_lines(os.path.join(out, "bench.reg"), reg)

    write_lines(os.path.join(out, "bench.ini"),
                ["[%s]" % BYSTANDER_INI[0], "%s=1" % BYSTANDER_INI[1], "",
                 "[%s]" % INI_SECTION, "%s=%s" % (INI_KEY, root)])

    # NSIS: the same work, one instruction per file and folder, in the same order.
    nsi = ["Unicode false", "Name \"Bench Product\"", "OutFile \"setup.exe\"",
           "RequestExecutionLevel user", "SilentInstall silent", "SilentUnInstall silent",
           "InstallDir \"%s\"" % root, "",
           "Section", "  WriteUninstaller \"%s\\nsis-uninst.exe\"" % bench_dir, "SectionEnd", "",
           "Section \"Uninstall\""]
    nsi += ["  DeleteRegKey %s \"%s\"" % k for k in REGISTRY_KEYS]
    nsi.append("  DeleteRegValue %s \"%s\" \"%s\"" % REGISTRY_VALUE)
    nsi.append("  DeleteINIStr \"%s\" \"%s\" \"%s\"" % (ini_path, INI_SECTION, INI_KEY))
    nsi += ["  Delete \"$INSTDIR\\%s\"" % (folder + "\\" + name if folder else name)
            for folder, name in all_files]
    nsi += ["  RMDir \"$INSTDIR\\%s\"" % folder for folder in reversed(folders) if folder]
    nsi += ["  RMDir \"$INSTDIR\"", "SectionEnd"]
    write_lines(os.path.join(out, "uninst.nsi"), nsi)

    meta = {"files": len(all_files), "folders": len(folders), "readonly": len(readonly),
            "top_folders": len(top) - 1, "style": style, "log_lines": len(log),
            "actions": actions, "root": root, "bench_dir": bench_dir}
    with open(os.path.join(out, "meta.json"), "w") as f:
        json.dump(meta, f)
    return meta


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("n", type=int)
    parser.add_argument("style", choices=["files", "tree"])
    parser.add_argument("--root", default="C:\\BenchProduct")
    parser.add_argument("--bench-dir", default=None)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.n < 2:
        parser.error("N must be at least 2")
    bench_dir = args.bench_dir or "C:\\bench\\%d" % args.n
    os.makedirs(args.out, exist_ok=True)
    print(json.dumps(generate(args.out, args.n, args.style, args.root, bench_dir, args.seed)))


if __name__ == "__main__":
    main()
