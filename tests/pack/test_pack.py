#!/usr/bin/env python3
"""cmake/pack.py on copies of the linker's uninst.exe (LINKED, which the build keeps): that it
and trailer.py make the shipped one (SHIPPED) of it, what it refuses, leaving the file as it
was, and its own check that the rewritten image maps as the linked one. How the loader maps what it writes is
tests/e2e/layout_test.cpp's part.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(SOURCE / "cmake"))
import pack  # noqa: E402

LINKED = Path(os.environ["LINKED"])
SHIPPED = Path(os.environ["SHIPPED"])


def optional_header(image):
    return struct.unpack_from("<I", image, 0x3c)[0] + 24


def section_headers(image):
    """The file offsets of the section headers."""
    optional = optional_header(image)
    table = optional + struct.unpack_from("<H", image, optional - 4)[0]
    return [table + 40 * i for i in range(struct.unpack_from("<H", image, optional - 18)[0])]


def with_certificate(image):
    struct.pack_into("<II", image, optional_header(image) + 96 + 8 * pack.CERTIFICATE, len(image), 8)
    return image + bytes(8)


def with_symbol_table(image):
    struct.pack_into("<I", image, optional_header(image) - 24 + 12, len(image))
    return image


def with_relocations_first(image):
    """The last two section headers swapped: the relocations no longer the last section."""
    before, last = section_headers(image)[-2:]
    image[last:last + 40], image[before:before + 40] = image[before:before + 40], image[last:last + 40]
    return image


def section(image, name):
    """The file offset of a section's header."""
    return next(at for at in section_headers(image) if image[at:at + 8].rstrip(b"\0") == name)


def add(image, at, value, fmt="<I"):
    struct.pack_into(fmt, image, at, (struct.unpack_from(fmt, image, at)[0] + value) & 0xffffffff)


def directory(image, entry):
    """The file offset of a data directory."""
    return optional_header(image) + 96 + 8 * entry


def file_offset(image, rva):
    for at in section_headers(image):
        size, address, raw_size, raw = struct.unpack_from("<IIII", image, at + 8)
        if address <= rva < address + min(size, raw_size):
            return raw + rva - address
    raise ValueError("no file data at %#x" % rva)


def rva_field(image, entry, offset=0):
    """The file offset of the word at `offset` into the table a data directory points at."""
    return file_offset(image, struct.unpack_from("<I", image, directory(image, entry))[0] + offset)


def code_word_into(image, entry):
    """The file offset of a word of code that the relocations fix up and that holds an address
    inside the table of data directory `entry`."""
    base = struct.unpack_from("<I", image, optional_header(image) + 28)[0]
    start, size = struct.unpack_from("<II", image, directory(image, entry))
    linked = pack.Image(bytes(image))
    blocks_at, blocks_size = linked.directories[pack.RELOCATION]
    memory = linked.memory()
    for at in pack.relocated_addresses(bytes(memory[blocks_at:blocks_at + blocks_size])):
        if start <= pack.word(memory, at) - base < start + size:
            return file_offset(image, at)
    raise ValueError("no such word")


def with_more_code(image):
    """.text a page longer, as if the code had grown: the tables no longer fit before .shared."""
    add(image, section(image, b".text") + 8, 0x1000)
    return image


def with_address_past_the_slots(image):
    """A call through an import slot made to name the resources instead."""
    add(image, code_word_into(image, pack.IAT), 0x1000)
    return image


def with_bound_imports(image):
    struct.pack_into("<I", image, rva_field(image, pack.IMPORT, 4), 0xffffffff)
    return image


def with_iat_short(image):
    add(image, directory(image, pack.IAT) + 4, -4)
    return image


def with_tls_directory(image):
    struct.pack_into("<II", image, directory(image, 9), 0x1000, 24)
    return image


def with_dll_name_among_hint_names(image):
    """The first descriptor's DLL name made the name in its first hint/name entry."""
    descriptor = rva_field(image, pack.IMPORT)
    lookup = struct.unpack_from("<I", image, descriptor)[0]
    struct.pack_into("<I", image, descriptor + 12, struct.unpack_from("<I", image, file_offset(image, lookup))[0] + 2)
    return image


def with_slot_named_by_a_dropped_word(image):
    """A call through an import slot made to name the words among the DLL names instead."""
    descriptor = rva_field(image, pack.IMPORT)
    name = struct.unpack_from("<I", image, descriptor + 12)[0]
    at = code_word_into(image, pack.IAT)
    base = struct.unpack_from("<I", image, optional_header(image) + 28)[0]
    struct.pack_into("<I", image, at, base + name - 4)
    return image


def import_parts(image):
    """What the loader reads of the import tables of a packed image, as (file offset, size): the
    descriptors and the null one, each lookup and address table with its null entry, each
    hint/name entry (padded to 2 bytes) and each DLL name."""
    parts = []
    at = rva_field(image, pack.IMPORT)
    while True:
        lookup, _, _, name, first = struct.unpack_from("<IIIII", image, at)
        parts.append((at, 20))
        if not name:
            return parts
        name = file_offset(image, name)
        parts.append((name, image.index(b"\0", name) + 1 - name))
        for table in (lookup, first):
            thunk = file_offset(image, table)
            while struct.unpack_from("<I", image, thunk)[0]:
                entry = file_offset(image, struct.unpack_from("<I", image, thunk)[0])
                parts.append((entry, pack.align(image.index(b"\0", entry + 2) + 1 - entry, 2)))
                thunk += 4
            parts.append((file_offset(image, table), thunk + 4 - file_offset(image, table)))
        at += 20


def with_sections_a_page_up(image):
    """.shared and .bss a page further from the code than the link puts them (.bss a page
    shorter, to end where it did)."""
    for name in (b".shared", b".bss"):
        add(image, section(image, name) + 12, 0x1000)
    add(image, section(image, b".bss") + 8, -0x1000)
    return image


class PostLinkSteps(unittest.TestCase):
    def run_steps(self, image, steps=("pack.py",)):
        """The image after the build's post-link steps; the result of the last step run, the
        first that fails or the last one."""
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "uninst.exe"
            path.write_bytes(image)
            for step in steps:
                result = subprocess.run([sys.executable, str(SOURCE / "cmake" / step), str(path)],
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
                if result.returncode:
                    break
            return result, path.read_bytes()

    def test_packs_the_linked_image_into_the_shipped_one(self):
        result, packed = self.run_steps(LINKED.read_bytes(), ("pack.py", "trailer.py"))
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertTrue(SHIPPED.read_bytes() == packed, "the build's steps give the shipped image")
        self.assertLess(len(packed), LINKED.stat().st_size)
        names = [bytes(packed[at:at + 8]).rstrip(b"\0") for at in section_headers(packed)]
        self.assertEqual([b".text", b".shared", b".bss"], names)

    def test_import_tables_hold_only_what_the_loader_reads(self):
        """The import directory of the shipped image: its parts one after the other, each byte in
        one of them, none of ld's words among the DLL names left."""
        shipped = bytearray(SHIPPED.read_bytes())
        start = rva_field(shipped, pack.IMPORT)
        size = struct.unpack_from("<I", shipped, directory(shipped, pack.IMPORT) + 4)[0]
        covered = bytearray(size)
        for at, length in import_parts(shipped):
            self.assertTrue(start <= at and at + length <= start + size, "a part at %#x outside the directory" % at)
            covered[at - start:at - start + length] = b"\1" * length
        self.assertEqual(0, covered.count(0), "bytes of the import directory in no part")
        linked = bytearray(LINKED.read_bytes())
        self.assertLess(size, struct.unpack_from("<I", linked, directory(linked, pack.IMPORT) + 4)[0])

    def test_takes_a_gap_before_the_next_section_into_the_code(self):
        """Where the code and tables end a page or more before .shared, the code's section
        reaches it (the loader wants sections adjacent); the trailer is then appended, since
        what the section holds runs to the end of its file data."""
        linked = with_sections_a_page_up(bytearray(LINKED.read_bytes()))
        result, packed = self.run_steps(bytes(linked), ("pack.py", "trailer.py"))
        self.assertEqual(0, result.returncode, result.stderr)
        packed = bytearray(packed)
        text, shared = section(packed, b".text"), section(packed, b".shared")
        size, address = struct.unpack_from("<II", packed, text + 8)
        self.assertEqual(struct.unpack_from("<I", packed, shared + 12)[0], address + size)
        self.assertEqual(256, len(packed) % 512)
        self.assertTrue(pack.same_memory(pack.Image(bytes(linked)), pack.Image(bytes(packed[:-256]))))

    def test_refuses_what_it_does_not_know(self):
        linked = bytearray(LINKED.read_bytes())
        cases = [
            ("packed already", pack.pack(pack.Image(bytes(linked))), "not the sections of a linked image"),
            ("data after the sections", linked + bytes(512), "data after the sections"),
            ("signed", with_certificate(bytearray(linked)), "a certificate"),
            ("a symbol table", with_symbol_table(bytearray(linked)), "a symbol table"),
            ("sections out of order", with_relocations_first(bytearray(linked)), "sections out of order"),
            ("not a PE image", bytearray(b"MZ" + bytes(0x3a) + struct.pack("<I", 0x40) + b"NE" + bytes(64)),
             "no PE signature"),
            ("no room after the code", with_more_code(bytearray(linked)), "bytes more room after the code"),
            ("an address into the resources", with_address_past_the_slots(bytearray(linked)),
             "other than an import slot"),
            ("bound imports", with_bound_imports(bytearray(linked)), "bound imports"),
            ("an IAT directory a slot short", with_iat_short(bytearray(linked)), "the IAT directory is not"),
            ("thread-local storage", with_tls_directory(bytearray(linked)), "data directory 9"),
            ("a DLL name among the hint/name entries", with_dll_name_among_hint_names(bytearray(linked)),
             "a DLL name among the other import tables"),
            ("an import slot's address into the dropped words", with_slot_named_by_a_dropped_word(bytearray(linked)),
             "other than an import slot"),
        ]
        for name, image, reason in cases:
            with self.subTest(name):
                result, after = self.run_steps(bytes(image))
                self.assertNotEqual(0, result.returncode)
                self.assertIn("not packed: ", result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(bytes(image), after, "the file is left as it was")


class SelfCheck(unittest.TestCase):
    """same_memory, which pack.py applies to its own result, against rewrites that would change
    what the loader maps."""

    def packed(self):
        return bytearray(pack.pack(pack.Image(LINKED.read_bytes())))

    def test_finds_each_kind_of_change(self):
        linked = pack.Image(LINKED.read_bytes())
        self.assertTrue(pack.same_memory(linked, pack.Image(bytes(self.packed()))), "unchanged")

        def code_byte(image):
            raw = struct.unpack_from("<I", image, section(image, b".text") + 20)[0]
            image[raw + 100] ^= 1

        def import_name(image):
            descriptor = rva_field(image, pack.IMPORT)
            image[file_offset(image, struct.unpack_from("<I", image, descriptor + 12)[0])] ^= 0x20

        def import_slot_named(image):
            add(image, code_word_into(image, pack.IAT), 4)

        def hint_name(image):
            add(image, rva_field(image, pack.IAT), 2)

        def resource_data(image):
            # The first entry of the root, of its first subdirectory, of that one's: a data entry.
            at = 0
            for _ in range(3):
                at = struct.unpack_from("<I", image, rva_field(image, pack.RESOURCE, at + 20))[0] & 0x7fffffff
            add(image, rva_field(image, pack.RESOURCE, at), 16)

        def dll_name_of_another(image):
            descriptor = rva_field(image, pack.IMPORT)
            struct.pack_into("<I", image, descriptor + 12, struct.unpack_from("<I", image, descriptor + 32)[0])

        def import_directory_size(image):
            add(image, directory(image, pack.IMPORT) + 4, 4)

        def relocation_entry(image):
            add(image, rva_field(image, pack.RELOCATION, 8), 4, "<H")

        def writable_code(image):
            add(image, section(image, b".text") + 36, pack.WRITE)

        def unshared(image):
            add(image, section(image, b".shared") + 36, -pack.SHARED)

        def relocation_cut(image):
            add(image, directory(image, pack.RELOCATION) + 4, -8)

        def resource_directory(image):
            add(image, directory(image, pack.RESOURCE), 16)

        def iat_directory(image):
            add(image, directory(image, pack.IAT), 4)

        def tables_in_the_padding(image):
            """The code's section ending before the relocations' end."""
            add(image, section(image, b".text") + 8, -4)

        for change in (code_byte, import_name, dll_name_of_another, import_directory_size, import_slot_named,
                       hint_name, resource_data, relocation_entry,
                       writable_code, unshared, relocation_cut, resource_directory, iat_directory,
                       tables_in_the_padding):
            with self.subTest(change.__name__):
                image = self.packed()
                change(image)
                self.assertFalse(pack.same_memory(linked, pack.Image(bytes(image))))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
