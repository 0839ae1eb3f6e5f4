#!/usr/bin/env python3
"""pack.py IMAGE: lays a freshly linked uninst.exe out in fewer 512-byte blocks of file.

What the loader maps stays what the linker made, byte for byte, except where the base
relocations lie; only the file's layout changes:
- the PE headers follow the 64-byte DOS header at once (no DOS stub program): with five
  section headers they then end at 512 bytes, one block instead of two;
- a data section whose bytes are all zeros (the shared instance counter's) keeps none in the
  file: the loader gives it zero-filled pages, shared as before, as it does for .bss;
- the base relocations leave their own section for the end of the resources, the section
  before them: both are data that only the loader and the resource functions read, so the
  merged section is read-only. That is the section header fewer the first point needs.
The loader finds everything through the data directories, which are updated, and the
checksum is made again. Run before trailer.py; an image not laid out as ld lays it out is
refused and left as it is. The result is checked: every address of the image outside the
headers and the relocations holds what it held before.
"""
import struct
import sys

FILE_ALIGNMENT = 0x200
SECTION_ALIGNMENT = 0x1000
PE_HEADERS = 0x40  # right after the DOS header
RESOURCE, CERTIFICATE, RELOCATION = 2, 4, 5  # data directories
CODE, INITIALIZED, UNINITIALIZED = 0x20, 0x40, 0x80  # section contents
SHARED, EXECUTE, READ, WRITE = 0x10000000, 0x20000000, 0x40000000, 0x80000000  # protections
PROTECTIONS = SHARED | EXECUTE | READ | WRITE


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


class Refused(Exception):
    pass


def checksum(image, field):
    """The PE checksum of `image` with the 4 bytes at `field` (the checksum itself) as zeros."""
    data = image[:field] + b'\0\0\0\0' + image[field + 4:]
    if len(data) % 2:
        data += b'\0'
    total = 0
    for (word,) in struct.iter_unpack('<H', data):
        total += word
        total = (total & 0xffff) + (total >> 16)
    return ((total + (total >> 16)) & 0xffff) + len(image)


def set_checksum(image):
    """Writes the checksum of a bytearray image into its optional header."""
    field = struct.unpack_from('<I', image, 0x3c)[0] + 24 + 64
    struct.pack_into('<I', image, field, checksum(bytes(image), field))


class Image:
    """The parts of a PE32 image this step rewrites."""

    def __init__(self, data):
        if data[:2] != b'MZ':
            raise Refused('no DOS header')
        self.dos = bytes(data[:0x40])
        self.pe = struct.unpack_from('<I', data, 0x3c)[0]
        if data[self.pe:self.pe + 4] != b'PE\0\0':
            raise Refused('no PE signature')
        count, self.symbols = struct.unpack_from('<H4xI', data, self.pe + 6)
        optional_size = struct.unpack_from('<H', data, self.pe + 20)[0]
        self.optional = self.pe + 24
        if struct.unpack_from('<H', data, self.optional)[0] != 0x10b:
            raise Refused('not PE32')
        self.headers = bytearray(data[self.pe:self.optional + optional_size])
        directories = struct.unpack_from('<I', data, self.optional + 92)[0]
        self.directories = [list(struct.unpack_from('<II', data, self.optional + 96 + 8 * i))
                            for i in range(directories)]
        self.sections = []
        for i in range(count):
            at = self.optional + optional_size + 40 * i
            name, virtual_size, address, raw_size, raw_offset, characteristics = struct.unpack_from(
                '<8sIIII12xI', data, at)
            self.sections.append({
                'name': name, 'virtual_size': virtual_size, 'address': address,
                'characteristics': characteristics,
                'data': bytes(data[raw_offset:raw_offset + raw_size]) if raw_size else b''})
        self.file_size = len(data)
        self.raw_end = max((struct.unpack_from('<I', data, self.optional + optional_size + 40 * i + 20)[0] +
                            len(s['data']) for i, s in enumerate(self.sections)), default=0)

    def field(self, offset, fmt='<I'):
        return struct.unpack_from(fmt, self.headers, 24 + offset)[0]

    def set_field(self, offset, value, fmt='<I'):
        struct.pack_into(fmt, self.headers, 24 + offset, value)

    def section_at(self, rva):
        for s in self.sections:
            if s['address'] <= rva < s['address'] + max(s['virtual_size'], 1):
                return s
        return None

    def memory(self):
        """Every section as the loader maps it, from the first section's address."""
        start = self.sections[0]['address']
        end = self.sections[-1]['address'] + self.sections[-1]['virtual_size']
        view = bytearray(end - start)
        for s in self.sections:
            contents = s['data'][:s['virtual_size']]
            view[s['address'] - start:s['address'] - start + len(contents)] = contents
        return start, view


def check_linked(image):
    """What the rewriting relies on; ld lays its images out this way."""
    if image.field(32) != SECTION_ALIGNMENT or image.field(36) != FILE_ALIGNMENT:
        raise Refused('unexpected alignments')
    if image.symbols or image.directories[CERTIFICATE][1] or image.raw_end != image.file_size:
        raise Refused('a symbol table, a certificate or data after the sections')
    for previous, s in zip(image.sections, image.sections[1:]):
        if s['address'] != align(previous['address'] + previous['virtual_size'], SECTION_ALIGNMENT):
            raise Refused('sections not adjacent')
    relocations, resources = image.sections[-1], image.sections[-2]
    if (image.directories[RELOCATION][0] != relocations['address'] or
            image.directories[RELOCATION][1] != relocations['virtual_size'] or
            len(relocations['data']) < relocations['virtual_size']):
        raise Refused('the base relocations are not the whole last section')
    if (image.directories[RESOURCE][0] != resources['address'] or
            resources['characteristics'] & (CODE | EXECUTE | SHARED | UNINITIALIZED)):
        raise Refused('the section before the relocations is not the resources')
    for i, (address, size) in enumerate(image.directories):
        if size and i not in (RELOCATION, CERTIFICATE) and image.section_at(address) is relocations:
            raise Refused('data directory %d lies among the relocations' % i)


def relocated_addresses(image, blocks):
    """The addresses that the base relocations `blocks` fix up (32-bit ones only, as on x86)."""
    addresses = []
    at = 0
    while at + 8 <= len(blocks):
        page, size = struct.unpack_from('<II', blocks, at)
        if size < 8 or at + size > len(blocks):
            raise Refused('a damaged relocation block')
        for (entry,) in struct.iter_unpack('<H', blocks[at + 8:at + size]):
            kind = entry >> 12
            if kind == 3:
                addresses.append(page + (entry & 0xfff))
            elif kind != 0:
                raise Refused('a relocation of type %d' % kind)
        at += size
    return addresses


def pack(image):
    check_linked(image)
    relocations = image.sections.pop()
    resources = image.sections[-1]
    blocks = relocations['data'][:relocations['virtual_size']]
    for address in relocated_addresses(image, blocks):
        if image.section_at(address) is None:
            raise Refused('a relocation among the relocations or outside the image')
    # The relocations after the resources, on a 4-byte boundary.
    at = align(resources['virtual_size'], 4)
    contents = resources['data'][:resources['virtual_size']].ljust(at, b'\0') + blocks
    resources['data'] = contents.ljust(align(len(contents), FILE_ALIGNMENT), b'\0')
    resources['virtual_size'] = len(contents)
    resources['characteristics'] = INITIALIZED | READ
    image.directories[RELOCATION] = [resources['address'] + at, len(blocks)]

    for s in image.sections:
        if s['data'] and not s['characteristics'] & CODE and not any(s['data']):
            s['data'] = b''
            s['characteristics'] = s['characteristics'] & ~INITIALIZED | UNINITIALIZED

    headers_end = PE_HEADERS + len(image.headers) + 40 * len(image.sections)
    size_of_headers = align(headers_end, FILE_ALIGNMENT)
    out = bytearray(size_of_headers)
    for s in image.sections:
        s['raw_offset'] = len(out) if s['data'] else 0
        out += s['data']

    last = image.sections[-1]
    image.set_field(60, size_of_headers)
    image.set_field(56, align(last['address'] + last['virtual_size'], SECTION_ALIGNMENT))
    image.set_field(4, sum(len(s['data']) for s in image.sections if s['characteristics'] & CODE))
    image.set_field(8, sum(len(s['data']) for s in image.sections if s['characteristics'] & INITIALIZED))
    image.set_field(12, sum(align(s['virtual_size'], FILE_ALIGNMENT) for s in image.sections
                            if s['characteristics'] & UNINITIALIZED))
    for i, (address, size) in enumerate(image.directories):
        image.set_field(96 + 8 * i, address)
        image.set_field(100 + 8 * i, size)
    struct.pack_into('<H', image.headers, 6, len(image.sections))

    # The DOS header the linker wrote, pointing at the PE headers right after it.
    out[:0x40] = image.dos[:0x40]
    struct.pack_into('<I', out, 0x3c, PE_HEADERS)
    out[PE_HEADERS:PE_HEADERS + len(image.headers)] = image.headers
    table = PE_HEADERS + len(image.headers)
    for i, s in enumerate(image.sections):
        struct.pack_into('<8sIIIIIIHHI', out, table + 40 * i, s['name'], s['virtual_size'], s['address'],
                         len(s['data']), s['raw_offset'], 0, 0, 0, 0, s['characteristics'])
    set_checksum(out)
    return out


def same_memory(before, after):
    """True when `after` maps as `before` did, but for the relocations' new place and the
    resources' section no longer writable."""
    relocation_address, relocation_size = before.directories[RELOCATION]
    start, old = before.memory()
    blocks = bytes(old[relocation_address - start:relocation_address - start + relocation_size])
    del old[relocation_address - start:]
    new_start, new = after.memory()
    moved_address, moved_size = after.directories[RELOCATION]
    moved = slice(moved_address - new_start, moved_address - new_start + moved_size)
    if new_start != start or bytes(new[moved]) != blocks:
        return False
    new[moved] = bytes(moved_size)
    length = max(len(old), len(new))
    if old.ljust(length, b'\0') != new.ljust(length, b'\0'):
        return False
    kept = before.sections[:-1]
    if [(s['name'], s['address']) for s in kept] != [(s['name'], s['address']) for s in after.sections]:
        return False
    for old_section, new_section in zip(kept, after.sections):
        wanted = old_section['characteristics'] & PROTECTIONS
        if new_section is after.sections[-1]:
            wanted &= ~WRITE
        if new_section['characteristics'] & PROTECTIONS != wanted:
            return False
    others = [d for i, d in enumerate(before.directories) if i != RELOCATION]
    return others == [d for i, d in enumerate(after.directories) if i != RELOCATION]


def main(path):
    with open(path, 'rb') as f:
        data = f.read()
    try:
        packed = pack(Image(data))
        if not same_memory(Image(data), Image(bytes(packed))):
            raise Refused('the rewritten image would not map as the linked one')
    except Refused as reason:
        sys.exit('%s: not packed: %s' % (path, reason))
    with open(path, 'wb') as f:
        f.write(packed)
    print('pack.py: %s %d -> %d bytes' % (path, len(data), len(packed)))


if __name__ == '__main__':
    main(sys.argv[1])
