#!/usr/bin/env python3
"""uninst-plan --check through one of its builds: `test_check.py Native` runs the native build
(UNINST_PLAN), `test_check.py Windows` the Windows build under the test run's Wine (WINE_RUN,
WINE_ROOT, UNINST_PLAN_EXE).

- Every flawed log tests/check/NAME.log gives exactly the lines of NAME.findings (one finding
  each) and exit code 1; so do the logs too large to keep in the tree, made here.
- The clean logs of tests/check/clean, and the logs uninst-log (UNINST_LOG, the native build)
  writes for a staging tree with awkward names in every language and both encodings, give
  nothing and exit code 0.
- The worked example of the format's page lacks the strings the dialog needs: exactly those
  findings.
"""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent.parent

# The strings every flawed log carries, so that each has only its own finding.
STRINGS = (HERE / "equal-keys.log").read_bytes()[3:].decode().split("\r\n")[2:-1]

WORKED_EXAMPLE_FINDINGS = [
    "log: string 13 (the label of the button that closes the dialog) is not defined",
    "log: string 36 (the error when the uninstaller cannot copy itself) is not defined",
    "log: string 43 (the question that starts the uninstallation) is not defined",
    "log: string 48 (the first half of every caption) is not defined",
    "log: string 49 (the error when the second stage cannot start) is not defined",
    "log: string 50 (the last status line) is not defined",
    "line 7: needs string 54 (the registry status line), which is not defined",
    "line 9: needs string 44 (the Delete button of the remaining-files list), which is not defined",
    "line 9: needs string 45 (the Delete all button of the remaining-files list), which is not defined",
    "line 9: needs string 46 (the Close button when files remain), which is not defined",
    "line 9: needs string 52 (the question after a failed deletion from the remaining-files list), which is not defined",
    "line 9: needs string 53 (the note above the remaining-files list), which is not defined",
    "line 10: needs string 42 (the status line before the files), which is not defined",
    "line 10: needs string 58 (the second status line before the files), which is not defined",
]


def utf8_log(lines):
    return b"\xef\xbb\xbf" + "".join(line + "\r\n" for line in lines).encode()


def large_logs():
    """Logs of thousands of lines, with the one finding each must give."""
    cases = {}
    # The loader keeps 1000 distinct ids: the repeated line takes id 0, A1 to A999 and the
    # strings the rest; A1000, the 1001st, is ignored.
    standard = {int(s[1:s.index(",")]) for s in STRINGS if s.startswith("A")}
    extra = [f"A{i},string {i}" for i in range(1, 1001) if i not in standard]
    lines = [r"P0,C:\App\readme.txt,0", r"P0,C:\App\readme.txt,0"] + STRINGS + extra
    cases["string-table-full"] = (utf8_log(lines), [
        f"line {len(lines)}: the string table is full (1000 ids): this string is ignored"])
    # The 1001st C line gets the first D key.
    lines = [rf"C0,C:\App\hook.dll,Check{i},0" for i in range(1, 1002)] + STRINGS
    cases["c-list-long"] = (utf8_log(lines), [
        "line 1001: automatic key 5001 runs this C line among the D lines (C lines have keys 4001 to 5000)"])
    # The 5001st J line gets key 14999: the first stage.
    lines = [rf"J0,1,Software\Sample\Key{i}," for i in range(1, 5002)] + STRINGS
    cases["j-list-long"] = (utf8_log(lines), [
        "line 5001: automatic key 14999 runs this J line in the first stage; J lines run in the second "
        "(keys 15000 to 20000)"])
    # 19,999 actions at most: the 20,000th line is dropped.
    lines = [rf"P0,C:\App\file{i}.txt,0" for i in range(1, 20001)] + STRINGS
    cases["action-list-full"] = (utf8_log(lines), ["line 20000: more than 19999 actions: this line is dropped"])
    return cases


def lay_out(root, names):
    for name in names:
        path = root / name
        if name.endswith("/"):
            path.mkdir(parents=True, exist_ok=True)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(b"x")


REGISTRY = "\r\n".join([
    "Windows Registry Editor Version 5.00", "",
    r"[HKEY_LOCAL_MACHINE\Software\Sample App]", r'"InstallDir"="C:\\Program Files\\Sample App"',
    r"[HKEY_LOCAL_MACHINE\Software\Sample App\Settings]", '"Version"=dword:00000002',
    r"[HKEY_CURRENT_USER\Software\Shared Vendor\Common]", '@="default data"', r'"Say \"hi\""="quoted"',
    r"[HKEY_CLASSES_ROOT\.sample]", '@="Sample.Document"',
    r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]", r'"Sample"="C:\\app.exe"', ""])

# Blanks, commas, non-Latin names, deep folders, an empty folder.
AWKWARD_TREE = ["app.exe", "read me, first.txt", "notes, old/n.txt", "Программы/深い/deeper/still/файл.dat",
                "软件/𠮷野家.txt", "a/b/c/d/e/f/g/h/i/j/deep.txt", "empty/", "Ünïcödé ñame.txt"]
# What every ANSI code page can name.
ASCII_TREE = ["app.exe", "read me, first.txt", "notes, old/n.txt", "a/b/c/d/deep.txt", "empty/"]


class CheckCases:
    """The cases, for the build that `run` runs."""

    def run_plan(self, arguments):
        raise NotImplementedError

    def check(self, path, expected, name):
        result = self.run_plan(["--check", str(path)])
        output = result.stdout.decode("utf-8", "replace")
        self.assertEqual(expected, output.splitlines(), f"{name}: {result.stderr!r}")
        self.assertEqual(1 if expected else 0, result.returncode, name)

    def test_flawed_logs(self):
        logs = sorted(HERE.glob("*.log"))
        self.assertGreater(len(logs), 50)
        for log in logs:
            with self.subTest(log=log.name):
                expected = log.with_suffix(".findings").read_text().splitlines()
                self.assertEqual(1, len(expected), log.name)
                self.check(log, expected, log.name)

    def test_large_logs(self):
        with tempfile.TemporaryDirectory() as scratch:
            for name, (data, expected) in large_logs().items():
                with self.subTest(log=name):
                    path = Path(scratch) / f"{name}.log"
                    path.write_bytes(data)
                    self.check(path, expected, name)

    def test_clean_logs(self):
        logs = sorted((HERE / "clean").glob("*.log"))
        self.assertTrue(logs)
        for log in logs:
            with self.subTest(log=log.name):
                self.check(log, [], log.name)

    def test_worked_example_lacks_its_strings(self):
        self.check(SOURCE / "tests" / "plan" / "worked-example.log", WORKED_EXAMPLE_FINDINGS, "worked example")

    def test_command_line(self):
        missing = HERE / "no-such.log"
        result = self.run_plan(["--check", str(missing)])
        self.assertEqual(1, result.returncode)
        self.assertEqual(b"", result.stdout)
        self.assertEqual(f"Can't open uninstal log file {missing}!\n".encode(), result.stderr.replace(b"\r\n", b"\n"))
        for arguments in [["--check"], ["--check", "a.log", "b.log"], ["--chek", "a.log"], []]:
            with self.subTest(arguments=arguments):
                result = self.run_plan(arguments)
                self.assertEqual(2, result.returncode)
                self.assertEqual(b"", result.stdout)
                self.assertIn(b"usage: uninst-plan [--check] LOG", result.stderr)

    def write_log(self, scratch, tree, language, extra):
        staging = scratch / f"staging-{language}-{len(extra)}"
        lay_out(staging, tree)
        (scratch / "keys.reg").write_bytes(b"\xff\xfe" + REGISTRY.encode("utf-16-le"))
        log = scratch / f"{staging.name}.log"
        arguments = [os.environ["UNINST_LOG"], "--install-dir", r"C:\Program Files\Sample App", "--from",
                     str(staging), "--uninstall-key", "SampleApp", "--title", "Sample App 2.1", "--language",
                     language, "--registry", str(scratch / "keys.reg"),
                     "--shared-key", r"HKCU\Software\Shared Vendor\Common",
                     "--shared-file", r"C:\Windows\System32\samp.dll",
                     "--ini-entry", r"C:\Program Files\Sample App\sample.ini", "Settings", "LastFolder",
                     "--ini-entry", r"C:\Windows\sample.ini", "Recent Files", "",
                     "--output", str(log)] + extra
        result = subprocess.run(arguments, capture_output=True, timeout=60)
        self.assertEqual(0, result.returncode, result.stderr.decode("utf-8", "replace"))
        return log

    def test_writer_logs(self):
        listing = subprocess.run([os.environ["UNINST_LOG"], "--languages"], capture_output=True, check=True,
                                 timeout=60).stdout.decode()
        languages = [line.split("\t") for line in listing.splitlines()]
        self.assertGreaterEqual(len(languages), 10)
        with tempfile.TemporaryDirectory() as scratch:
            scratch = Path(scratch)
            for fields in languages:
                code, code_page = fields[0], fields[2].split()[-1]
                with self.subTest(language=code, encoding="utf-8"):
                    self.check(self.write_log(scratch, AWKWARD_TREE, code, []), [], f"{code} UTF-8")
                if code_page != "1252" and not self.reads_every_code_page:
                    continue
                with self.subTest(language=code, encoding="ansi"):
                    log = self.write_log(scratch, ASCII_TREE, code, ["--encoding", "ansi", "--codepage", code_page])
                    self.check(log, [], f"{code} code page {code_page}")


class Native(CheckCases, unittest.TestCase):
    # The native build reads an ANSI log as Latin-1: every byte is a character.
    reads_every_code_page = True

    def run_plan(self, arguments):
        return subprocess.run([os.environ["UNINST_PLAN"]] + arguments, capture_output=True, timeout=60)


class Windows(CheckCases, unittest.TestCase):
    # Run with code page 1252, the Windows build judges an ANSI log as a Western machine reads it.
    reads_every_code_page = False

    def run_plan(self, arguments):
        # Wine takes the ANSI code page from LC_ALL: code page 1252 here. The output goes to files:
        # with pipes, each run waits some 1.5 s more for a process of Wine's own that holds them.
        environment = dict(os.environ, LC_ALL="C.UTF-8")
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([os.environ["WINE_RUN"], os.environ["WINE_ROOT"], os.environ["UNINST_PLAN_EXE"]]
                                    + arguments, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=120,
                                    env=environment)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(result.args, result.returncode, out.read(), err.read())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
