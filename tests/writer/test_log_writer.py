#!/usr/bin/env python3
"""uninst-log, the log writer, as a black box: staging trees and registry exports in, log bytes
(or refusals) out.

    test_log_writer.py [CLASS ...]

The tool under test comes from the environment: UNINST_LOG (the native build). The classes
that run Windows programs need WINE_RUN (tests/wine-run.sh), WINE_ROOT, UNINST_LOG_EXE and
UNINST_PLAN_EXE as well; they fail, not skip, without them.
"""
import codecs
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
TRANSLATIONS = SOURCE / "tools" / "translations"
STRING_IDS = [13, 36, 42, 43, 44, 45, 46, 48, 49, 50, 51, 52, 53, 54, 55, 58]
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
APP = r"C:\Program Files\Sample App"


def environment(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set: run this through ctest")
    return value


def read_translation(path):
    """The translation file's fields and strings, read as make_tables.py reads them."""
    fields, strings = {}, {}
    for raw in path.read_text(encoding="utf-8").splitlines():
        if not raw.strip() or raw.startswith("#"):
            continue
        key, _, text = raw.partition(" ")
        if key.isdigit():
            strings[int(key)] = text
        else:
            fields[key] = text
    return fields, strings


def lay_out(root, entries):
    """Makes `entries` below root: "a/b.txt" a file (its own path as content), "a/" a folder,
    "link -> target" a symbolic link."""
    for entry in entries:
        if " -> " in entry:
            name, target = entry.split(" -> ")
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            os.symlink(target, root / name)
        elif entry.endswith("/"):
            (root / entry).mkdir(parents=True, exist_ok=True)
        else:
            (root / entry).parent.mkdir(parents=True, exist_ok=True)
            (root / entry).write_bytes(entry.encode("utf-8"))


class WriterCase(unittest.TestCase):
    """A scratch folder per test; runs the tool in it."""

    tool = None

    def setUp(self):
        self.scratch_dir = tempfile.TemporaryDirectory()
        self.scratch = pathlib.Path(self.scratch_dir.name)
        self.staging = self.scratch / "staging"
        self.staging.mkdir()
        if self.tool is None:
            WriterCase.tool = environment("UNINST_LOG")

    def tearDown(self):
        self.scratch_dir.cleanup()

    def run_tool(self, arguments, command=None):
        return subprocess.run((command or [self.tool]) + arguments, cwd=self.scratch, capture_output=True, timeout=120)

    def base_arguments(self, **overrides):
        """The usual command line; overrides replace options (None drops one), extra=[...] adds."""
        options = {"--install-dir": APP, "--from": "staging", "--uninstall-key": "SampleApp",
                   "--title": "Sample App 2.1", "--language": "en"}
        extra = overrides.pop("extra", [])
        for name, value in overrides.items():
            options["--" + name.replace("_", "-")] = value
        arguments = []
        for name, value in options.items():
            if value is not None:
                arguments += [name, value]
        return arguments + extra

    def write(self, **options):
        """Runs the tool and returns the log's text; the run must succeed."""
        result = self.run_tool(self.base_arguments(**options))
        self.assertEqual(0, result.returncode, result.stderr.decode("utf-8", "replace"))
        self.assertTrue(result.stdout.startswith(b"\xEF\xBB\xBF") or "encoding" in options)
        return result

    def log_lines(self, **options):
        """The log's lines, without the byte-order mark and the line ends."""
        data = self.write(**options).stdout
        if data.startswith(b"\xEF\xBB\xBF"):
            data = data[3:]
        self.assertTrue(data.endswith(b"\r\n"))
        return data.decode("utf-8").split("\r\n")[:-1]

    def action_lines(self, **options):
        return [line for line in self.log_lines(**options) if line[:1] in "JKMPU" and line[1:2].isdigit()]

    def refused(self, arguments, expected_message, code=1):
        """The tool refuses: exit code `code`, nothing on standard output, the message on
        standard error."""
        result = self.run_tool(arguments)
        stderr = result.stderr.decode("utf-8", "replace")
        self.assertEqual(code, result.returncode, stderr)
        self.assertEqual(b"", result.stdout)
        self.assertIn(expected_message, stderr)
        if code == 1:
            self.assertIn("no log written", stderr)
        return stderr


class Output(WriterCase):
    """The log's bytes for trees and options that are fine."""

    def test_worked_example(self):
        lay_out(self.staging, ["app.exe", "read me, first.txt", "Help/", "sub/deep/x.dat", "notes, old/n.txt",
                               "B.txt", "a.txt", "empty/"])
        fields, strings = read_translation(TRANSLATIONS / "en.txt")
        expected = ["[Strings]", "A10,Sample App 2.1"] + [f"A{i},{strings[i]}" for i in STRING_IDS] + [
            "[Registry]",
            rf"J0,2,{UNINSTALL}\SampleApp,",
            "[Files]",
            # In each folder its files, then its subfolders, each by name ignoring case.
            rf"P0,{APP}\a.txt,0",
            rf"P0,{APP}\app.exe,0",
            rf"P0,{APP}\B.txt,0",
            rf"P0,{APP}\read me, first.txt,0",
            rf"P0,{APP}\notes, old\n.txt,0",
            rf"P0,{APP}\sub\deep\x.dat,0",
            "[Folders]",
            # Mode 0 everywhere: what the log did not install is listed, never deleted.
            rf"U0,{APP},0",
            rf"U0,{APP}\empty,0",
            rf"U0,{APP}\Help,0",
            rf"U0,{APP}\sub,0",
            rf"U0,{APP}\sub\deep,0",
        ]
        result = self.write()
        self.assertEqual(expected, result.stdout[3:].decode("utf-8").split("\r\n")[:-1])
        # The folder with a comma has no line of its own; the installation folder's walk covers it.
        self.assertIn("notes, old: no U line of its own", result.stderr.decode("utf-8"))

    def test_bytes_and_line_ends(self):
        lay_out(self.staging, ["a.txt"])
        cases = [
            ([], b"\xEF\xBB\xBF[Strings]\r\n"),
            (["--encoding", "utf-8"], b"\xEF\xBB\xBF[Strings]\r\n"),
            (["--encoding", "ansi"], b"[Strings]\r\n"),
            (["--encoding", "ansi", "--codepage", "1250"], b"[Strings]\r\n"),
        ]
        for extra, start in cases:
            with self.subTest(extra=extra):
                data = self.run_tool(self.base_arguments(extra=extra)).stdout
                self.assertTrue(data.startswith(start), data[:20])
                self.assertTrue(data.endswith(b"\r\n"))
                # Every line break is CR LF: no CR or LF alone, no empty line.
                self.assertEqual(data.count(b"\r"), data.count(b"\n"))
                self.assertEqual(data.count(b"\r\n"), data.count(b"\n"))
                self.assertNotIn(b"\r\n\r\n", data)

    def test_every_language_is_complete(self):
        files = sorted(TRANSLATIONS.glob("*.txt"))
        self.assertGreaterEqual({p.stem for p in files}, {"en", "de", "fr", "es", "it", "pt", "pl", "ru", "ja", "zh"})
        for path in files:
            fields, strings = read_translation(path)
            codes = [fields["language"]] + fields.get("aliases", "").split()
            code_page = int(fields["codepage"])
            for code in codes:
                with self.subTest(language=code):
                    lines = self.log_lines(language=code)
                    table = {int(m.group(1)): m.group(2) for m in map(re.compile(r"A(\d+),(.*)").fullmatch, lines) if m}
                    self.assertEqual([10] + STRING_IDS, sorted(table))
                    self.assertEqual("Sample App 2.1", table[10])
                    self.assertEqual(strings, {i: table[i] for i in STRING_IDS})
            with self.subTest(language=fields["language"], code_page=code_page):
                # In its own code page, byte for byte what Windows's conversion would give.
                result = self.run_tool(self.base_arguments(language=fields["language"], encoding="ansi",
                                                           extra=["--codepage", str(code_page)]))
                self.assertEqual(0, result.returncode, result.stderr)
                decoded = result.stdout.decode(f"cp{code_page}").split("\r\n")
                for i in STRING_IDS:
                    self.assertIn(f"A{i},{strings[i]}", decoded)

    def test_ansi_code_pages(self):
        # (code page, a name only that code page among these has, its bytes)
        cases = [
            (1252, "Café Größe.txt", "Café Größe.txt".encode("cp1252")),
            (1250, "Zażółć.txt", "Zażółć.txt".encode("cp1250")),
            (1251, "Файл.txt", "Файл.txt".encode("cp1251")),
            (932, "表示.txt", "表示.txt".encode("cp932")),
            (936, "简体.txt", "简体.txt".encode("gbk")),
            (949, "한국어.txt", "한국어.txt".encode("cp949")),
        ]
        for code_page, name, encoded in cases:
            with self.subTest(code_page=code_page):
                for old in self.staging.iterdir():
                    old.unlink()
                lay_out(self.staging, [name])
                result = self.run_tool(self.base_arguments(encoding="ansi", extra=["--codepage", str(code_page)]))
                self.assertEqual(0, result.returncode, result.stderr.decode("utf-8", "replace"))
                self.assertIn(b"P0,C:\\Program Files\\Sample App\\" + encoded + b",0\r\n", result.stdout)
                # The same name in the other code pages is refused, never written in another form.
                for other, other_name, _ in cases:
                    try:
                        name.encode(f"cp{other}" if other != 936 else "gbk")
                        continue
                    except UnicodeEncodeError:
                        pass
                    refusal = self.run_tool(self.base_arguments(encoding="ansi", extra=["--codepage", str(other)]))
                    self.assertEqual(1, refusal.returncode, (other, name))
                    self.assertIn(f"has no form in code page {other}", refusal.stderr.decode("utf-8"))

    def test_output_file(self):
        lay_out(self.staging, ["a.txt", "sub/b.txt", "uninstal.ini"])
        # A log written into the staging folder is installed with it: it has its P line, once,
        # last, whether an older one lies there already or not.
        for run in range(2):
            with self.subTest(run=run):
                result = self.run_tool(self.base_arguments(output="staging/uninstal.ini"))
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertEqual(b"", result.stdout)
                data = (self.staging / "uninstal.ini").read_bytes()
                lines = data[3:].decode("utf-8").split("\r\n")
                files = [line for line in lines if line.startswith("P0,")]
                self.assertEqual([rf"P0,{APP}\a.txt,0", rf"P0,{APP}\sub\b.txt,0", rf"P0,{APP}\uninstal.ini,0"], files)
        # Elsewhere it is not part of the product, and the bytes are those of standard output.
        (self.staging / "uninstal.ini").unlink()
        result = self.run_tool(self.base_arguments(output="outside.log"))
        self.assertEqual(0, result.returncode)
        self.assertEqual(self.run_tool(self.base_arguments()).stdout, (self.scratch / "outside.log").read_bytes())

    def test_install_dir_is_normalised(self):
        lay_out(self.staging, ["a.txt"])
        for given, normal in [("c:/Program Files//Sample App/", r"c:\Program Files\Sample App"),
                              (r"D:\Apps\Sample", r"D:\Apps\Sample"),
                              (r"\\server\share\Sample", r"\\server\share\Sample")]:
            with self.subTest(given=given):
                self.assertEqual([rf"J0,2,{UNINSTALL}\SampleApp,", rf"P0,{normal}\a.txt,0", rf"U0,{normal},0"],
                                 self.action_lines(install_dir=given))

    def test_uninstall_entry_and_options(self):
        lay_out(self.staging, ["a.txt", "lib/shared.dll"])
        cases = [
            ("HKCU", [], [rf"J0,1,{UNINSTALL}\SampleApp,"]),
            ("HKLM", [], [rf"J0,2,{UNINSTALL}\SampleApp,"]),
            # A shared file gets a K line; staged below the installation folder, no P line.
            ("HKLM", ["--shared-file", r"C:\Windows\System32\samp.dll", "--shared-file", APP + r"\LIB\SHARED.DLL"],
             [rf"J0,2,{UNINSTALL}\SampleApp,", r"K0,C:\Windows\System32\samp.dll", rf"K0,{APP}\LIB\SHARED.DLL"]),
            # An INI key's name is the rest of the line: commas and quotes are fine in it.
            ("HKLM", ["--ini-entry", r"C:\Windows\sample.ini", "Recent Files", "Last, \"first\" one",
                      "--ini-entry", APP + r"\app.ini", "Options", ""],
             [rf"J0,2,{UNINSTALL}\SampleApp,", r'M0,C:\Windows\sample.ini,Recent Files,Last, "first" one',
              rf"M0,{APP}\app.ini,Options,"]),
        ]
        for root, extra, lines in cases:
            with self.subTest(root=root, extra=extra):
                actions = self.action_lines(uninstall_root=root, extra=extra)
                shared = any("shared" in e for e in extra)
                files = [rf"P0,{APP}\a.txt,0"] + ([] if shared else [rf"P0,{APP}\lib\shared.dll,0"])
                self.assertEqual(lines + files + [rf"U0,{APP},0", rf"U0,{APP}\lib,0"], actions)

    def test_characters_outside_latin(self):
        names = ["Zażółć gęślą jaźń.txt", "Кириллица/файл.txt", "中文目录/文件 名.txt", "日本語/ファイル.txt",
                 "emoji 😀.txt"]
        lay_out(self.staging, names)
        actions = self.action_lines(title="Próba Приложение 应用", language="pl")
        self.assertIn(rf"P0,{APP}\emoji 😀.txt,0", actions)
        self.assertIn(rf"P0,{APP}\中文目录\文件 名.txt,0", actions)
        self.assertIn(rf"U0,{APP}\Кириллица,0", actions)
        self.assertIn("A10,Próba Приложение 应用", self.log_lines(title="Próba Приложение 应用", language="pl"))

    def test_long_paths(self):
        # The uninstaller takes paths of up to 511 characters: the longest fits, one more is refused.
        prefix = APP + "\\"
        deep = "/".join(["d" * 50] * 8)
        fits = deep + "/" + "f" * (511 - len(prefix) - len(deep) - 1)
        lay_out(self.staging, [fits])
        actions = self.action_lines()
        self.assertIn("P0," + prefix + fits.replace("/", "\\") + ",0", actions)
        self.assertEqual(511, len(prefix + fits))
        lay_out(self.staging, [fits + "x"])
        self.refused(self.base_arguments(), "has 512 characters; the uninstaller takes paths of up to 511")


class Refusals(WriterCase):
    """What the log cannot say is refused with its reason, and nothing is written."""

    def test_command_lines(self):
        lay_out(self.staging, ["a.txt"])
        long_key = "K" * 147
        cases = [
            (dict(install_dir=r"C:\Program Files\Sample, App"), "a U line's folder ends at the first comma"),
            (dict(install_dir="Sample App"), "not a full Windows path"),
            (dict(install_dir="C:\\"), "is not a folder of the product's own"),
            (dict(install_dir=r"C:\Program Files"), "is not a folder of the product's own"),
            (dict(install_dir=r"D:\Users"), "is not a folder of the product's own"),
            (dict(install_dir=r"C:\Apps\a?b"), "Windows allows no «?»"),
            (dict(install_dir=r"\\?\C:\Apps\Sample"), "a device path"),
            (dict(uninstall_key="Sample,App"), "would split the J line's fields"),
            (dict(uninstall_key="Vendor\\App"), "is not one key name"),
            (dict(uninstall_key=long_key), "is too long for the first stage"),
            (dict(title=""), "--title: empty"),
            (dict(title="x\ty"), "--title: holds a control character"),
            (dict(uninstall_key="a\nb"), "--uninstall-key: holds a control character"),
            (dict(extra=["--ini-entry", r"C:\\a.ini", "S", "k\r\nA10,x"]), "holds a control character"),
            (dict(title=b"bad\xff".decode("utf-8", "surrogateescape")), "--title: not UTF-8 text"),
            (dict(title="T" * 118), "the uninstaller cuts it at 127 characters"),
            (dict(extra=["--shared-file", r"C:\Common, Files\s.dll"]), "a comma ends a K line's path"),
            (dict(extra=["--shared-file", "s.dll"]), "not a full Windows path"),
            (dict(extra=["--ini-entry", r"C:\a,b.ini", "S", "k"]), "would split the M line elsewhere"),
            (dict(extra=["--ini-entry", r"C:\a.ini", 'S"x,y', "k"]), "would split the M line elsewhere"),
            (dict(extra=["--ini-entry", r"C:\a.ini", "", "k"]), "an empty section name"),
            (dict(extra=["--ini-entry", r"C:\a.ini", "S", "k" * 256]), "keys of up to 255 characters"),
            (dict(extra=["--shared-key", r"HKCU\Software\X"]), "names keys of a --registry file, and there is none"),
            (dict(language="ru", encoding="ansi"), "the Russian strings: «"),
            (dict(language="pl", encoding="ansi"), "Polish needs code page 1250"),
            (dict(language="ja", encoding="ansi", extra=["--codepage", "1251"]), "Japanese needs code page 932"),
            (dict(title="Zażółć", encoding="ansi"), "--title: «ż» (U+017C) has no form in code page 1252"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                self.refused(self.base_arguments(**options), message)
        # One more character than the caption's buffer holds is refused; the longest fits.
        caption_room = 127 - len("Uninstall ")
        self.assertEqual(0, self.run_tool(self.base_arguments(title="T" * caption_room)).returncode)
        self.refused(self.base_arguments(title="T" * (caption_room + 1)), "would have 128 characters")

    def test_usage(self):
        cases = [
            (dict(title=None), "--title is missing"),
            (dict(install_dir=None), "--install-dir is missing"),
            (dict(language="xx"), "no translation for «xx»"),
            (dict(encoding="latin1"), "--encoding is utf-8 or ansi"),
            (dict(extra=["--codepage", "1252"]), "--codepage goes with --encoding ansi"),
            (dict(encoding="ansi", extra=["--codepage", "65001"]), "the code pages known are 874, 1250"),
            (dict(uninstall_root="HKCR"), "--uninstall-root is HKLM or HKCU"),
            (dict(extra=["--title", "again"]), "--title given twice"),
            (dict(extra=["--ini-entry", "a", "b"]), "--ini-entry takes three arguments"),
            (dict(extra=["--frobnicate"]), "unknown argument «--frobnicate»"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                self.refused(self.base_arguments(**options), message, code=2)

    def test_staged_names(self):
        cases = [
            (["A.txt", "a.txt"], "staging/a.txt: another staged name differs from it only in letter case"),
            (["Sub/x.txt", "sub/y.txt"], "staging/sub: another staged name differs from it only in letter case"),
            (["a:b.txt"], "staging/a:b.txt: Windows allows no «:»"),
            (["back\\slash.txt"], "Windows allows no «\\»"),
            (['quote".txt'], 'Windows allows no «"»'),
            (["star*.txt"], "Windows allows no «*»"),
            (["ends with a dot."], "Windows drops the dot or blank at the end of a name"),
            (["ends with a blank "], "Windows drops the dot or blank at the end of a name"),
            (["nul.txt"], "«nul.txt» names a device in every folder"),
            (["sub/COM1"], "«COM1» names a device"),
            (["tab\there.txt"], "Windows allows no"),
            (["linked -> /"], "a link to a folder"),
            (["dangling -> nowhere"], "a link to nothing"),
        ]
        for entries, message in cases:
            with self.subTest(entries=entries):
                for old in list(self.staging.iterdir()):
                    if old.is_dir() and not old.is_symlink():
                        for inner in old.iterdir():
                            inner.unlink()
                        old.rmdir()
                    else:
                        old.unlink()
                lay_out(self.staging, entries)
                self.refused(self.base_arguments(), message)

    def test_no_file_written_on_refusal(self):
        lay_out(self.staging, ["a.txt"])
        self.refused(self.base_arguments(title="", output="out.log"), "--title: empty")
        self.assertFalse((self.scratch / "out.log").exists())
        self.refused(self.base_arguments(**{"from": "missing"}), "missing: not a folder")

    def test_non_utf8_name(self):
        (self.staging / b"bad\xff.txt".decode("utf-8", "surrogateescape")).write_text("x")
        self.refused(self.base_arguments(), "a name that is not UTF-8")


REG5 = "Windows Registry Editor Version 5.00"


class Registry(WriterCase):
    """J lines from registry exports."""

    def setUp(self):
        super().setUp()
        lay_out(self.staging, ["a.txt"])

    def j_lines(self, text, encoding="utf-16", extra=(), **options):
        path = self.scratch / "keys.reg"
        data = text.replace("\n", "\r\n").encode(encoding)
        path.write_bytes(data)
        return [line for line in self.action_lines(registry="keys.reg", extra=list(extra), **options)
                if line.startswith("J")][1:]  # without the uninstall entry, always first

    def test_trees_and_values(self):
        text = "\n".join([
            REG5, "",
            r"[HKEY_LOCAL_MACHINE\Software\Sample App]",
            r'"InstallDir"="C:\\Program Files\\Sample App"',
            '"Version"=dword:00000002',
            "",
            r"[HKEY_LOCAL_MACHINE\Software\Sample App\Settings]",
            '"Multi"=hex(7):41,00,2c,00,\\',
            "  00,00",
            r"[HKEY_CURRENT_USER\Software\Shared Vendor\Common]",
            '@="default data"',
            r'"Say \"hi\""="quotes in a name are fine"',
            r'"Sample, with comma"=-',
            r"[-HKEY_CURRENT_USER\Software\Removed On Install]",
            '"ignored"="x"',
            "; a comment",
            r"[HKEY_CLASSES_ROOT\.sample]",
            '@="Sample.Document"',
            r"[HKEY_CLASSES_ROOT\.txt\OpenWithProgids]",
            '"Sample.Document"=""',
            r"[HKEY_CLASSES_ROOT\.sample\ShellNew]",
            r"[hkey_local_machine\SOFTWARE\SAMPLE APP\Settings\Deeper]",
            r"[HKEY_USERS\.DEFAULT\Software\Sample App]",
            r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]",
            r'"Sample"="C:\\Program Files\\Sample App\\app.exe"',
            rf"[HKEY_LOCAL_MACHINE\{UNINSTALL}\SampleApp]",
            '"UninstallString"="x"',
            r"[HKEY_CURRENT_USER\Software\Shared Vendor\Common]",
            '"Later"="a key listed twice is one"',
            "",
        ])
        expected = [
            # Keys the product made go as trees, the outermost one of each.
            r"J0,2,Software\Sample App,",
            # A key the product shares with others (--shared-key): its values, by name.
            r"J0,1,Software\Shared Vendor\Common,default",
            r'J0,1,Software\Shared Vendor\Common,Say "hi"',
            r"J0,1,Software\Shared Vendor\Common,Later",
            r"J0,0,.sample,",
            # Keys every system shares are never removed as a whole, whatever the options say.
            r"J0,0,.txt\OpenWithProgids,Sample.Document",
            r"J0,3,.DEFAULT\Software\Sample App,",
            r"J0,2,Software\Microsoft\Windows\CurrentVersion\Run,Sample",
        ]
        for encoding in ["utf-16", "utf-8", "utf-8-sig", "utf-16-be"]:
            with self.subTest(encoding=encoding):
                if encoding == "utf-16-be":
                    lines = self.j_lines("\ufeff" + text, encoding, ["--shared-key", r"HKCU\Software\Shared Vendor\Common"])
                else:
                    lines = self.j_lines(text, encoding, ["--shared-key", r"HKCU\Software\Shared Vendor\Common"])
                self.assertEqual(expected, lines)

    def test_regedit4(self):
        text = "\n".join(["REGEDIT4", "", r"[HKEY_CURRENT_USER\Software\Café Société]", '"Größe"="1"',
                          r"[HKEY_CURRENT_USER\Software\Shared]", '"Größe"="1"', ""])
        shared = ["--shared-key", r"HKEY_CURRENT_USER\Software\Shared"]
        expected = [r"J0,1,Software\Café Société,", r"J0,1,Software\Shared,Größe"]
        self.assertEqual(expected, self.j_lines(text, "cp1252", shared))
        # A REGEDIT4 file is in the ANSI code page of the machine that exported it: by default
        # the log's own code page, or 1252.
        russian = "\n".join(["REGEDIT4", r"[HKEY_CURRENT_USER\Software\Программа]", ""])
        self.assertEqual([r"J0,1,Software\Программа,"],
                         self.j_lines(russian, "cp1251", ["--registry-codepage", "1251"]))
        (self.scratch / "keys.reg").write_bytes(russian.replace("\n", "\r\n").encode("cp1251"))
        result = self.run_tool(self.base_arguments(registry="keys.reg", language="ru", encoding="ansi",
                                                   extra=["--codepage", "1251"]))
        self.assertEqual(0, result.returncode, result.stderr.decode("utf-8", "replace"))
        self.assertIn(r"J0,1,Software\Программа,".encode("cp1251") + b"\r\n", result.stdout)

    def test_refusals(self):
        shared = ["--shared-key", r"HKCU\Software\Sh"]
        cases = [
            ("[HKEY_LOCAL_MACHINE\\Software\\A,B]\n", [], "a comma or quote in it would split the J line's fields"),
            ("[HKEY_CURRENT_USER\\Software\\Sh]\n\"a,b\"=\"x\"\n", shared, "value «a,b»: a comma or quote"),
            ("[HKEY_CURRENT_USER\\Software\\Sh]\n\"DEFAULT\"=\"x\"\n", shared, "a value named «DEFAULT» cannot be named"),
            ("[HKEY_CURRENT_USER\\Software\\Sh]\n\"" + "v" * 128 + "\"=\"x\"\n", shared,
             "has 128 characters; a J line takes 127"),
            ("[HKEY_CURRENT_CONFIG\\Software\\X]\n", [], "HKEY_CURRENT_CONFIG is not a root the log can name"),
            ("[HKEY_NOWHERE\\Software\\X]\n", [], "«HKEY_NOWHERE» is not a registry root"),
            ("[HKEY_CURRENT_USER\\Software\\\\X]\n", [], "has an empty key name in it"),
            ("\"early\"=\"x\"\n", [], "a value before the first key"),
            ("[HKEY_CURRENT_USER\\Software\\X\n", [], "a key without its closing «]»"),
            ("[HKEY_CURRENT_USER\\Software\\X]\nnonsense\n", [], "neither a key, a value nor a comment"),
            ("[HKEY_CURRENT_USER\\Software\\X]\n\"open=\"x\"\n", [], "a value without «=»"),
            (f"[HKEY_CLASSES_ROOT\\{UNINSTALL}\\Other]\n", [],
             "the first stage would remove the key of this name under HKEY_LOCAL_MACHINE"),
            (f"[HKEY_LOCAL_MACHINE\\{UNINSTALL}\\Other]\n\"v\"=\"x\"\n", ["--shared-key", rf"HKLM\{UNINSTALL}\Other"],
             "makes the first stage remove the whole key"),
            ("[HKEY_CURRENT_USER\\Software\\Own]\n[HKEY_CURRENT_USER\\Software\\Own\\" + "n" * 128 + "]\n", [],
             "has more than 127 characters; removing the key above it would stop there"),
            ("[HKEY_CURRENT_USER\\Software\\Own]\n[HKEY_CURRENT_USER\\Software\\Own\\Sh]\n\"v\"=\"x\"\n",
             ["--shared-key", r"HKCU\Software\Own\Sh"], "--shared-key HKEY_CURRENT_USER\\Software\\Own\\Sh lies inside"),
        ]
        for body, extra, message in cases:
            with self.subTest(body=body):
                (self.scratch / "keys.reg").write_bytes((REG5 + "\n\n" + body).encode("utf-16"))
                self.refused(self.base_arguments(registry="keys.reg", extra=extra), message)
        (self.scratch / "keys.reg").write_bytes(b"Not a registry file\r\n")
        self.refused(self.base_arguments(registry="keys.reg"), "not a registry export")
        (self.scratch / "keys.reg").write_bytes(b"\xFF\xFE" + "REGEDIT4\r\n".encode("utf-16-le") + b"\x00\xD8")
        self.refused(self.base_arguments(registry="keys.reg"), "not UTF-16 at byte")
        (self.scratch / "keys.reg").write_bytes(b"REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\\x81]\r\n")
        self.refused(self.base_arguments(registry="keys.reg"), "has no meaning in code page 1252")
        (self.scratch / "keys.reg").write_bytes((REG5 + "\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n").encode("utf-16"))
        self.refused(self.base_arguments(registry="keys.reg", extra=["--shared-key", r"HKCU\Software\Y"]),
                     "--shared-key HKCU\\Software\\Y: names no key of keys.reg")
        self.refused(self.base_arguments(registry="absent.reg"), "absent.reg: cannot be read")


class WineCase(WriterCase):
    """Runs the Windows builds in the test run's Wine."""

    def setUp(self):
        super().setUp()
        self.wine = [environment("WINE_RUN"), environment("WINE_ROOT")]
        self.windows_tool = environment("UNINST_LOG_EXE")
        self.plan_tool = environment("UNINST_PLAN_EXE")

    def run_windows(self, program, arguments):
        # Wine turns the arguments into UTF-16 by the locale's character set: UTF-8 here.
        env = dict(os.environ, LC_ALL="C.UTF-8")
        return subprocess.run(self.wine + [program] + arguments, cwd=self.scratch, capture_output=True, timeout=120,
                              env=env)


class WindowsBuild(WineCase):
    """uninst-log.exe writes, and refuses, exactly what the native build does."""

    def test_same_bytes(self):
        lay_out(self.staging, ["Zażółć gęślą.txt", "Кириллица/файл, копия.txt", "中文/文件.txt", "a b/c d.txt",
                               "notes, old/n.txt", "empty/", "x.exe"])
        lay_out(self.scratch / "latin", ["Café, Größe.txt", "Señor/ñ.txt"])
        (self.scratch / "keys.reg").write_bytes("\r\n".join([
            REG5, "", r"[HKEY_CURRENT_USER\Software\Próba]", '"Wartość"="1"',
            r"[HKEY_CLASSES_ROOT\.txt\OpenWithProgids]", '"Próba.Plik"=""', ""]).encode("utf-16"))
        (self.scratch / "ansi.reg").write_bytes("\r\n".join([
            "REGEDIT4", r"[HKEY_CURRENT_USER\Software\Café]", ""]).encode("cp1252"))
        cases = [
            (0, self.base_arguments(language="pl", title="Próba Zażółć 应用", registry="keys.reg")),
            (0, self.base_arguments(language="ja", uninstall_root="HKCU",
                                    extra=["--ini-entry", r"C:\Windows\a.ini", "Ś", "k"])),
            (0, self.base_arguments(language="fr", encoding="ansi", registry="ansi.reg", **{"from": "latin"})),
            # Refusals alike, down to the messages.
            (1, self.base_arguments(language="de", encoding="ansi", install_dir=r"C:\Apps\A, B")),
            (1, self.base_arguments(language="ru", encoding="ansi", **{"from": "latin"})),
        ]
        for code, arguments in cases:
            with self.subTest(arguments=arguments):
                native = self.run_tool(arguments)
                windows = self.run_windows(self.windows_tool, arguments)
                self.assertEqual(code, native.returncode, native.stderr.decode("utf-8", "replace"))
                self.assertEqual((native.returncode, native.stdout, native.stderr),
                                 (windows.returncode, windows.stdout, windows.stderr))


class Plan(WineCase):
    """The uninstaller's own loader (through uninst-plan.exe) reads the log as it was meant."""

    def plan(self, log_bytes):
        (self.scratch / "written.log").write_bytes(log_bytes)
        result = self.run_windows(self.plan_tool, ["written.log"])
        self.assertEqual(0, result.returncode, result.stderr)
        return result.stdout.decode("cp1252").split("\n")[:-1]

    def test_actions_keys_and_stages(self):
        lay_out(self.staging, ["app.exe", "Café, Größe.txt", "sub/deep/x.dat", "empty/"])
        (self.scratch / "keys.reg").write_bytes("\r\n".join([
            REG5, r"[HKEY_LOCAL_MACHINE\Software\Sample App]", r"[HKEY_CURRENT_USER\Software\Shared]",
            '"Product"="1"', '@="x"', ""]).encode("utf-16"))
        options = dict(encoding="ansi", language="de", registry="keys.reg",
                       extra=["--shared-key", r"HKCU\Software\Shared", "--shared-file", r"C:\Windows\samp.dll",
                              "--ini-entry", r"C:\Windows\s.ini", "Sample", "Last"])
        log = self.run_tool(self.base_arguments(**options)).stdout
        plan = self.plan(log)
        entry = rf"2,{UNINSTALL}\SampleApp,"
        expected_actions = [
            ("19996", "J", r"1,Software\Shared,default"),
            ("19997", "J", r"1,Software\Shared,Product"),
            ("19998", "J", r"2,Software\Sample App,"),
            ("19999", "J", entry),
            ("20001", "K", r"C:\Windows\samp.dll"),
            ("21001", "M", r"C:\Windows\s.ini,Sample,Last"),
            ("30001", "P", rf"{APP}\app.exe,0"),
            ("30002", "P", rf"{APP}\Café, Größe.txt,0"),
            ("30003", "P", rf"{APP}\sub\deep\x.dat,0"),
            ("64996", "U", rf"{APP}\sub\deep,0"),
            ("64997", "U", rf"{APP}\sub,0"),
            ("64998", "U", rf"{APP}\empty,0"),
            ("64999", "U", rf"{APP},0"),
        ]
        self.assertEqual(expected_actions, [tuple(l.split("\t")[1:]) for l in plan if l.startswith("action\t")])
        fields, strings = read_translation(TRANSLATIONS / "de.txt")
        # Every string once, with its text; no string 0, which a line read as a repeat becomes.
        self.assertEqual(["string\t10\tSample App 2.1"] + [f"string\t{i}\t{strings[i]}" for i in STRING_IDS],
                         [l for l in plan if l.startswith("string\t")])
        # Nothing in the first stage; the second runs every action, the first J line's last.
        stage2 = plan.index("stage\t2")
        self.assertEqual(plan.index("stage\t1") + 1, stage2)
        runs = [tuple(l.split("\t")[1:]) for l in plan[stage2:] if l.startswith("run\t")]
        self.assertEqual([(letter, key, text) for key, letter, text in expected_actions], runs)

    def test_utf8_log_on_the_ansi_loader(self):
        # A loader that reads every log as ANSI takes the mark for the first line's first
        # characters: that line is a section line, which counts for nothing either way.
        lay_out(self.staging, ["a b, c.txt", "sub/d.txt"])
        utf8 = self.plan(self.run_tool(self.base_arguments()).stdout)
        ansi = self.plan(self.run_tool(self.base_arguments(encoding="ansi")).stdout)
        self.assertEqual(ansi, utf8)
        self.assertIn("action\t30001\tP\t" + APP + r"\a b, c.txt,0", utf8)


if __name__ == "__main__":
    unittest.main()
