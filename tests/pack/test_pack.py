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


class PostLinkSteps(unittest.TestCase):
    def run_steps(self, image, steps=("pack.py",)):
        """The image after the build's post-link steps; the last step's result."""
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "uninst.exe"
            path.write_bytes(image)
            for step in steps:
                result = subprocess.run([sys.executable, str(SOURCE / "cmake" / step), str(path)],
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            return result, path.read_bytes()

    def test_packs_the_linked_image_into_the_shipped_one(self):
        result, packed = self.run_steps(LINKED.read_bytes(), ("pack.py", "trailer.py"))
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertTrue(SHIPPED.read_bytes() == packed, "the build's steps give the shipped image")
        self.assertLess(len(packed), LINKED.stat().st_size)

    def test_refuses_what_it_does_not_know(self):
        linked = bytearray(LINKED.read_bytes())
        cases = [
            ("packed already", pack.pack(pack.Image(bytes(linked))), "not the whole last section"),
            ("data after the sections", linked + bytes(512), "data after the sections"),
            ("signed", with_certificate(bytearray(linked)), "a certificate"),
            ("a symbol table", with_symbol_table(bytearray(linked)), "a symbol table"),
            ("sections out of order", with_relocations_first(bytearray(linked)), "sections not adjacent"),
            ("not a PE image", bytearray(b"MZ" + bytes(0x3a) + struct.pack("<I", 0x40) + b"NE" + bytes(64)),
             "no PE signature"),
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

        def section(image, name):
            return next(at for at in section_headers(image) if image[at:at + 8].rstrip(b"\0") == name)

        def code_byte(image):
            raw = struct.unpack_from("<I", image, section(image, b".text") + 20)[0]
            image[raw + 100] ^= 1

        def raw_offset(image):
            at = section(image, b".idata") + 20
            struct.pack_into("<I", image, at, struct.unpack_from("<I", image, at)[0] + 512)

        def writable_code(image):
            at = section(image, b".text") + 36
            struct.pack_into("<I", image, at, struct.unpack_from("<I", image, at)[0] | pack.WRITE)

        def unshared(image):
            at = section(image, b".shared") + 36
            struct.pack_into("<I", image, at, struct.unpack_from("<I", image, at)[0] & ~pack.SHARED)

        def relocation_cut(image):
            at = optional_header(image) + 96 + 8 * pack.RELOCATION + 4
            struct.pack_into("<I", image, at, struct.unpack_from("<I", image, at)[0] - 8)

        def resource_directory(image):
            at = optional_header(image) + 96 + 8 * pack.RESOURCE
            struct.pack_into("<I", image, at, struct.unpack_from("<I", image, at)[0] + 16)

        for change in (code_byte, raw_offset, writable_code, unshared, relocation_cut, resource_directory):
            with self.subTest(change.__name__):
                image = self.packed()
                change(image)
                self.assertFalse(pack.same_memory(linked, pack.Image(bytes(image))))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
