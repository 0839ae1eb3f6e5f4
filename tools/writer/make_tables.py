#!/usr/bin/env python3
"""make_tables.py TRANSLATIONS-DIR OUTPUT: the log writer's built-in tables as C++ source.

Two tables go into OUTPUT:
- the uninstaller's wording in every language of TRANSLATIONS-DIR/*.txt, each file checked
  here: every string the uninstaller shows is there, once, with exactly the %s arguments the
  uninstaller passes it, and every text has a form in the language's own ANSI code page;
- the Windows ANSI code pages, as pairs of (bytes, character), from Python's codecs, which
  follow Microsoft's mappings. Only pairs that decode to one character are kept; the pair
  Python's encoder gives for a character comes first, so encoding is never ambiguous.

A translation file holds lines "KEY TEXT" (the first blank separates them), '#' comments and
blank lines. KEY is a string id or one of: language (the code given to --language), aliases
(more codes, blank-separated), name (in English), codepage.
"""
import codecs
import pathlib
import sys

# Id: number of %s arguments the uninstaller passes. 10, the title, comes from --title.
STRING_ARGUMENTS = {13: 0, 36: 2, 42: 0, 43: 1, 44: 0, 45: 0, 46: 0, 48: 0, 49: 1, 50: 0,
                    51: 1, 52: 1, 53: 0, 54: 0, 55: 0, 58: 0}
# The uninstaller cuts a string at 511 characters; ours stay well below.
LONGEST_STRING = 511

SINGLE_BYTE_CODE_PAGES = [874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258]
DOUBLE_BYTE_CODE_PAGES = [932, 936, 949, 950]
# Python's cp936 is GBK without the euro sign, which Windows puts at 0x80.
EXTRA_PAIRS = {936: [(0x80, 0x20AC)]}


def fail(message):
    sys.exit("make_tables.py: " + message)


def c_string(text):
    """A C++ string literal of the UTF-8 bytes; octal escapes cannot run into the next byte."""
    out = ['"']
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F:
            out.append(char)
        else:
            out.append("\\%03o" % byte)
    out.append('"')
    return "".join(out)


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def check_format(path, string_id, text):
    """Only %s and %% may follow a percent sign, and %s exactly as often as arguments come."""
    arguments = 0
    at = 0
    while True:
        at = text.find("%", at)
        if at < 0:
            break
        following = text[at + 1:at + 2]
        if following == "s":
            arguments += 1
        elif following != "%":
            fail(f"{path}: string {string_id}: a percent sign that is neither %s nor %%")
        at += 2
    wanted = STRING_ARGUMENTS[string_id]
    if arguments != wanted:
        fail(f"{path}: string {string_id} has {arguments} %s, the uninstaller passes {wanted}")
    if wanted == 0 and "%" in text:
        fail(f"{path}: string {string_id} is shown as written: no percent signs")


def read_translation(path):
    fields = {}
    strings = {}
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not raw.strip() or raw.startswith("#"):
            continue
        key, _, text = raw.partition(" ")
        if not text:
            fail(f"{path}:{number}: a key without a text")
        if any(ord(c) < 0x20 or ord(c) == 0x7F for c in text):
            fail(f"{path}:{number}: a control character")
        if key.isdigit():
            string_id = int(key)
            if string_id not in STRING_ARGUMENTS:
                fail(f"{path}:{number}: string {string_id} is not one the uninstaller shows")
            if string_id in strings:
                fail(f"{path}:{number}: string {string_id} twice")
            if text != text.strip():
                fail(f"{path}:{number}: blanks at the start or end of string {string_id}")
            if utf16_length(text) > LONGEST_STRING:
                fail(f"{path}:{number}: string {string_id} is longer than {LONGEST_STRING} characters")
            check_format(path, string_id, text)
            strings[string_id] = text
        elif key in ("language", "aliases", "name", "codepage"):
            fields[key] = text.strip()
        else:
            fail(f"{path}:{number}: unknown key {key!r}")
    missing = sorted(set(STRING_ARGUMENTS) - set(strings))
    if missing:
        fail(f"{path}: strings {missing} are missing")
    for key in ("language", "name", "codepage"):
        if key not in fields:
            fail(f"{path}: no {key} line")
    code_page = int(fields["codepage"])
    if code_page not in SINGLE_BYTE_CODE_PAGES + DOUBLE_BYTE_CODE_PAGES:
        fail(f"{path}: code page {code_page} is not one the writer knows")
    for string_id, text in strings.items():
        try:
            text.encode(f"cp{code_page}")
        except UnicodeEncodeError:
            fail(f"{path}: string {string_id} has no form in its code page {code_page}")
    return fields, strings


def code_page_pairs(code_page):
    codec = f"cp{code_page}"
    candidates = [bytes([b]) for b in range(0x80, 0x100)]
    if code_page in DOUBLE_BYTE_CODE_PAGES:
        candidates += [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in range(0x40, 0xFF)]
    pairs = []
    for raw in candidates:
        try:
            text = raw.decode(codec)
        except UnicodeDecodeError:
            continue
        if len(text) != 1 or ord(text) > 0xFFFF:
            continue
        char = text
        # Control characters never belong in a log. A lone byte of a DBCS that decodes on its
        # own is a real single-byte character (half-width katakana, for instance).
        if ord(char) < 0x20 or 0x7F <= ord(char) < 0xA0:
            continue
        value = raw[0] if len(raw) == 1 else (raw[0] << 8) | raw[1]
        try:
            canonical = char.encode(codec) == raw
        except UnicodeEncodeError:
            canonical = False
        pairs.append((ord(char), 0 if canonical else 1, value))
    for value, char in EXTRA_PAIRS.get(code_page, []):
        pairs.append((char, 0, value))
    pairs.sort()
    return pairs


def main():
    if len(sys.argv) != 3:
        fail("usage: make_tables.py TRANSLATIONS-DIR OUTPUT")
    directory = pathlib.Path(sys.argv[1])
    files = sorted(directory.glob("*.txt"))
    if not files:
        fail(f"no translations in {directory}")
    out = ["// Generated by tools/writer/make_tables.py from tools/translations/*.txt and Python's",
           "// code page tables. Do not edit.", '#include "tools/writer/tables.h"', ""]
    codes = set()
    out.append("const Translation translations[] = {")
    for path in files:
        fields, strings = read_translation(path)
        for code in [fields["language"]] + fields.get("aliases", "").split():
            if code.lower() in codes:
                fail(f"{path}: language code {code} twice")
            codes.add(code.lower())
        out.append(f"    {{{c_string(fields['language'])}, {c_string(fields.get('aliases', ''))}, "
                   f"{c_string(fields['name'])}, {int(fields['codepage'])}, {{")
        for string_id in sorted(strings):
            out.append(f"        {{{string_id}, {c_string(strings[string_id])}}},")
        out.append("    }},")
    out.append("};")
    out.append("const int translationCount = sizeof translations / sizeof translations[0];")
    out.append("")
    for code_page in SINGLE_BYTE_CODE_PAGES + DOUBLE_BYTE_CODE_PAGES:
        out.append(f"static const CodePagePair pairs{code_page}[] = {{")
        row = []
        for char, not_canonical, value in code_page_pairs(code_page):
            row.append(f"{{0x{char:04X},0x{value:04X},{1 - not_canonical}}},")
            if len(row) == 6:
                out.append("    " + "".join(row))
                row = []
        if row:
            out.append("    " + "".join(row))
        out.append("};")
    out.append("const CodePageTable codePages[] = {")
    for code_page in SINGLE_BYTE_CODE_PAGES + DOUBLE_BYTE_CODE_PAGES:
        double = "true" if code_page in DOUBLE_BYTE_CODE_PAGES else "false"
        out.append(f"    {{{code_page}, {double}, pairs{code_page}, "
                   f"sizeof pairs{code_page} / sizeof pairs{code_page}[0]}},")
    out.append("};")
    out.append("const int codePageCount = sizeof codePages / sizeof codePages[0];")
    target = pathlib.Path(sys.argv[2])
    target.parent.mkdir(parents=True, exist_ok=True)
    text = "\n".join(out) + "\n"
    if not target.exists() or target.read_text(encoding="utf-8") != text:
        target.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
