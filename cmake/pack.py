#!/usr/bin/env python3
"""pack.py IMAGE: lays a freshly linked uninst.exe out in fewer 512-byte blocks of file.

Each section takes whole blocks of the file, so the fewer sections hold data, the less padding
there is. The rewritten image has three sections: the code and everything only read (the
import tables, the resources, the base relocations) in one, then the shared instance counter
and the other zero-filled globals, which keep no file data. In detail:
- the PE headers follow the 64-byte DOS header at once (no DOS stub program);
- the import directory and its tables, the resources and the base relocations, which the
  linker puts in three sections of their own after the zero-filled globals, follow the code
  in its section, each on a 4-byte boundary. The link leaves room for them: it puts the shared
  counter's section further up than the code needs (CMakeLists.txt). Each table keeps its
  offsets inside itself, so one difference per table moves every address into it: the
  absolute addresses in the code that name an import's slot (the base relocations say where
  they are), the import descriptors' and thunks' addresses, the resource data entries', and
  the data directories. The import address table is then in a read-only section, as in images
  of Microsoft's linker: the loader makes it writable while it binds the imports, finding it
  through the IAT data directory, which the linker fills and which is kept exact;
- the DLL names, which ld puts last in the import section among a word per imported function
  that nothing reads (each import library member's reference to its library's descriptor,
  there only to pull the descriptor into the link), follow the other import tables one after
  the other without those words, each moved by a difference of its own; the import
  directory's size, the whole section in ld's image, is then that of the tables kept;
- a data section whose bytes are all zeros keeps none in the file: the loader gives it
  zero-filled pages (shared as before, for the counter), as it does for .bss.
The checksum is made again. Run before trailer.py; an image not laid out as ld lays it out is
refused and left as it is. The result is checked: every byte the loader maps is the one it
mapped before, at its new address where its table moved, each address in it naming what it
named before.
"""
import struct
import sys

FILE_ALIGNMENT = 0x200
SECTION_ALIGNMENT = 0x1000
TABLE_ALIGNMENT = 4  # what the import, resource and relocation tables need
PE_HEADERS = 0x40  # right after the DOS header
IMPORT, RESOURCE, CERTIFICATE, RELOCATION, IAT = 1, 2, 4, 5, 12  # data directories
MOVED = (IMPORT, RESOURCE, RELOCATION, IAT)
CODE, INITIALIZED, UNINITIALIZED = 0x20, 0x40, 0x80  # section contents
SHARED, EXECUTE, READ, WRITE = 0x10000000, 0x20000000, 0x40000000, 0x80000000  # protections
PROTECTIONS = SHARED | EXECUTE | READ | WRITE
ORDINAL = 0x80000000  # a thunk that imports by number
SUBDIRECTORY = 0x80000000  # a resource entry that leads to another directory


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
        if directories <= IAT:
            raise Refused('too few data directories')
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
        """Every section as the loader maps it, from address 0 (the headers left as zeros)."""
        end = self.sections[-1]['address'] + self.sections[-1]['virtual_size']
        view = bytearray(end)
        for s in self.sections:
            contents = s['data'][:s['virtual_size']]
            view[s['address']:s['address'] + len(contents)] = contents
        return view


def word(memory, rva):
    return struct.unpack_from('<I', memory, rva)[0]


def relocated_addresses(blocks):
    """The addresses that the base relocations `blocks` fix up (32-bit ones only, as on x86)."""
    addresses = []
    at = 0
    while at + 8 <= len(blocks):
        page, size = struct.unpack_from('<II', blocks, at)
        if size < 8 or size % 2 or at + size > len(blocks):
            raise Refused('a damaged relocation block')
        for (entry,) in struct.iter_unpack('<H', blocks[at + 8:at + size]):
            kind = entry >> 12
            if kind == 3:
                addresses.append(page + (entry & 0xfff))
            elif kind != 0:
                raise Refused('a relocation of type %d' % kind)
        at += size
    if at != len(blocks):
        raise Refused('a damaged relocation block')
    return addresses


def relocation_blocks(addresses):
    """Base relocation blocks for `addresses`, a block per 4 KiB page, each padded to 4 bytes
    with an entry that does nothing, as ld writes them."""
    pages = {}
    for address in sorted(set(addresses)):
        pages.setdefault(address & ~0xfff, []).append(0x3000 | address & 0xfff)
    blocks = b''
    for page, entries in sorted(pages.items()):
        if len(entries) % 2:
            entries.append(0)
        blocks += struct.pack('<II%dH' % len(entries), page, 8 + 2 * len(entries), *entries)
    return blocks


def inside(rva, size, start, length):
    return start <= rva and rva + size <= start + length


def import_fields(memory, directory, iat, idata):
    """The addresses (RVAs) of the import tables' own address fields: each descriptor's lookup
    table, name and address table, and each thunk that imports by name (in both tables). Each
    such field and what it names must lie in `idata` (address, size); the address tables
    together must be exactly the IAT directory `iat`."""
    fields = []
    slots = set()
    for at in range(directory[0], directory[0] + directory[1], 20):
        if not inside(at, 20, *idata):
            raise Refused('the import directory leaves its section')
        lookup, stamp, _, name, first = struct.unpack_from('<IIIII', memory, at)
        if not (lookup or name or first):
            break
        if stamp:
            raise Refused('bound imports')
        fields += [at, at + 12, at + 16]
        if not inside(name, 1, *idata):
            raise Refused('an import name outside the import tables')
        for table in (lookup, first):
            thunk = table
            while True:
                if not inside(thunk, 4, *idata):
                    raise Refused('an import table leaves its section')
                entry = word(memory, thunk)
                if table == first:
                    slots.add(thunk)
                if not entry:
                    break
                if entry != word(memory, lookup + thunk - table):
                    raise Refused('an import address table unlike its lookup table')
                if not entry & ORDINAL:
                    if not inside(entry, 2, *idata):
                        raise Refused('an import hint outside the import tables')
                    fields.append(thunk)
                thunk += 4
    else:
        raise Refused('no end to the import directory')
    if slots != set(range(iat[0], iat[0] + iat[1], 4)) or iat[1] % 4:
        raise Refused('the IAT directory is not the import address tables')
    return fields


def resource_fields(memory, rsrc):
    """The addresses (RVAs) of the resource data entries' data fields, each naming data inside
    `rsrc` (address, size), the whole section. Directory offsets are relative to its start."""
    fields = []
    pending, seen = [0], set()
    while pending:
        at = rsrc[0] + pending.pop()
        if at in seen or not inside(at, 16, *rsrc):
            raise Refused('a damaged resource directory')
        seen.add(at)
        named, numbered = struct.unpack_from('<HH', memory, at + 12)
        for entry in range(at + 16, at + 16 + 8 * (named + numbered), 8):
            if not inside(entry, 8, *rsrc):
                raise Refused('a damaged resource directory')
            target = word(memory, entry + 4)
            if target & SUBDIRECTORY:
                pending.append(target & ~SUBDIRECTORY)
                continue
            data = rsrc[0] + target
            if not inside(data, 16, *rsrc):
                raise Refused('a damaged resource directory')
            address, size = struct.unpack_from('<II', memory, data)
            if not inside(address, size, *rsrc):
                raise Refused('resource data outside the resources')
            fields.append(data)
    return fields


def check_linked(image):
    """What the rewriting relies on; ld lays its images out this way, given room after the
    code. Returns the three table sections (imports, resources, relocations)."""
    if image.field(32) != SECTION_ALIGNMENT or image.field(36) != FILE_ALIGNMENT:
        raise Refused('unexpected alignments')
    if image.symbols or image.directories[CERTIFICATE][1] or image.raw_end != image.file_size:
        raise Refused('a symbol table, a certificate or data after the sections')
    if len(image.sections) < 5:
        raise Refused('not the sections of a linked image')
    for previous, s in zip(image.sections, image.sections[1:]):
        if s['address'] < align(previous['address'] + previous['virtual_size'], SECTION_ALIGNMENT):
            raise Refused('sections out of order')
    code = image.sections[0]
    if code['characteristics'] & (PROTECTIONS | CODE) != CODE | EXECUTE | READ:
        raise Refused('the first section is not the code')
    idata, rsrc, relocations = tables = image.sections[-3:]
    for previous, s in zip(tables, tables[1:]):
        if s['address'] != align(previous['address'] + previous['virtual_size'], SECTION_ALIGNMENT):
            raise Refused('sections not adjacent')
    expected = {IMPORT: idata, IAT: idata, RESOURCE: rsrc, RELOCATION: relocations}
    for i, (address, size) in enumerate(image.directories):
        if i in expected:
            s = expected[i]
            if not size or not inside(address, size, s['address'], min(s['virtual_size'], len(s['data']))):
                raise Refused('data directory %d is not in its own section' % i)
        elif size and i != CERTIFICATE:
            raise Refused('data directory %d, which is not moved' % i)
    if (image.directories[RESOURCE][0] != rsrc['address'] or
            image.directories[RELOCATION] != [relocations['address'], relocations['virtual_size']]):
        raise Refused('the base relocations are not the whole last section or the resources not the one before')
    for s in tables:
        if s['characteristics'] & (CODE | EXECUTE | SHARED | UNINITIALIZED):
            raise Refused('a table section with code or shared')
    return tables


def import_parts(memory, directory, idata):
    """Where the import tables but the DLL names end (the descriptors, the lookup and address
    tables, the hint/name entries, each of those padded to 2 bytes as the format has them), and
    the DLL names as (address, size) in the descriptors' order, each once. Run after
    import_fields, which checks that all of them lie in the import section."""
    end, names = directory[0], []
    for at in range(directory[0], directory[0] + directory[1], 20):
        lookup, _, _, name, first = struct.unpack_from('<IIIII', memory, at)
        end = max(end, at + 20)
        if not (lookup or name or first):
            break
        size = memory.index(b'\0', name) + 1 - name
        if (name, size) not in names:
            names.append((name, size))
        for table in (lookup, first):
            thunk = table
            while word(memory, thunk):
                entry = word(memory, thunk)
                if not entry & ORDINAL:
                    end = max(end, align(memory.index(b'\0', entry + 2) + 1, 2))
                thunk += 4
            end = max(end, thunk + 4)
    for i, (name, size) in enumerate(names):
        if not inside(name, size, *idata) or not inside(directory[0], end - directory[0], *idata):
            raise Refused('an import table leaves its section')
        if name < end or any(name < other + other_size and other < name + size for other, other_size in names[:i]):
            raise Refused('a DLL name among the other import tables or over another')
    return end, names


class Layout:
    """Where the tables of a linked image go: each part of them (`moves`: its address, size and
    the difference it moves by) moves as a whole; what lies in a table section (`tables`) but in
    no part is dropped, and nothing may name it."""

    def __init__(self, tables, moves):
        self.tables = [(s['address'], s['virtual_size']) for s in tables]
        self.moves = moves

    def address(self, rva):
        """The new address of what was at `rva`."""
        for start, size, delta in self.moves:
            if start <= rva < start + size:
                return rva + delta
        if any(inside(rva, 1, *table) for table in self.tables):
            raise Refused('an address into what the tables drop')
        return rva


def address_fields(image, memory, tables):
    """The words of the linked image that hold addresses: the relocated ones (absolute
    addresses) and the tables' own fields (RVAs), as two lists of where they are. Refuses an
    absolute address into a table other than an import's slot: nothing else there is named."""
    idata, rsrc, relocations = tables
    base = image.field(28)
    iat = image.directories[IAT]
    absolute = relocated_addresses(bytes(memory[relocations['address']:
                                                relocations['address'] + relocations['virtual_size']]))
    for at in absolute:
        s = image.section_at(at)
        if s is None or s in tables or at + 4 > s['address'] + s['virtual_size']:
            raise Refused('a relocation outside the code and data')
        target = (word(memory, at) - base) & 0xffffffff
        if any(inside(target, 1, t['address'], align(t['virtual_size'], SECTION_ALIGNMENT)) for t in tables):
            if not inside(target, 4, *iat) or (target - iat[0]) % 4:
                raise Refused('an address into the tables other than an import slot')
    relative = (import_fields(memory, image.directories[IMPORT], iat, (idata['address'], idata['virtual_size'])) +
                resource_fields(memory, (rsrc['address'], rsrc['virtual_size'])))
    return absolute, relative


def moved_fields(image, memory, absolute, relative, layout):
    """`memory` with the address fields naming what they named, in the new layout."""
    base = image.field(28)
    memory = bytearray(memory)
    for at in absolute:
        struct.pack_into('<I', memory, at, (layout.address((word(memory, at) - base) & 0xffffffff) + base) & 0xffffffff)
    for at in relative:
        struct.pack_into('<I', memory, at, layout.address(word(memory, at)))
    return memory


def pack(image):
    tables = check_linked(image)
    memory = image.memory()
    absolute, relative = address_fields(image, memory, tables)
    code, room = image.sections[0], image.sections[1]['address']
    idata, rsrc, relocations = tables
    imports_end, names = import_parts(memory, image.directories[IMPORT], (idata['address'], idata['virtual_size']))
    parts = [[(idata['address'], imports_end - idata['address'])] + names,
             [(rsrc['address'], rsrc['virtual_size'])], [(relocations['address'], relocations['virtual_size'])]]
    moves, end = [], code['address'] + code['virtual_size']
    for table in parts:
        end = align(end, TABLE_ALIGNMENT)
        for start, size in table:
            moves.append((start, size, end - start))
            end += size
        if table is parts[0]:
            imports_end = end
    if align(end, SECTION_ALIGNMENT) > room:
        raise Refused('the tables need %d bytes more room after the code than the link left'
                      % (align(end, SECTION_ALIGNMENT) - room))
    layout = Layout(tables, moves)
    memory = moved_fields(image, memory, absolute, relative, layout)
    blocks = relocation_blocks(layout.address(at) for at in absolute)
    if len(blocks) != relocations['virtual_size']:
        raise Refused('the relocations would change size')

    contents = bytearray(end - code['address'])
    for start, size, delta in [(code['address'], code['virtual_size'], 0)] + moves[:-1]:
        contents[start + delta - code['address']:start + delta + size - code['address']] = memory[start:start + size]
    contents[layout.address(relocations['address']) - code['address']:] = blocks
    code['data'] = bytes(contents).ljust(align(len(contents), FILE_ALIGNMENT), b'\0')
    # The loader wants the sections adjacent: where the code and tables end a page or more
    # before the next section, the code's section takes the gap as zero-filled memory.
    code['virtual_size'] = len(contents) if align(end, SECTION_ALIGNMENT) == room else room - code['address']
    for i in MOVED:
        image.directories[i][0] = layout.address(image.directories[i][0])
    image.directories[IMPORT][1] = imports_end - image.directories[IMPORT][0]
    del image.sections[-3:]

    for s in image.sections[1:]:
        if s['data'] and not any(s['data']):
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
    """True when `after` maps as `before` did: the same sections but the tables, which lie in
    the code's section with the same protections; every byte the same, at its table's new
    address (the DLL names each where `after`'s descriptors name them, the words among them
    gone), and every address field naming what it named (the relocations naming the same
    words); nothing else in `after`."""
    try:
        tables = check_linked(before)
        old = before.memory()
        absolute, relative = address_fields(before, old, tables)
        idata, rsrc, relocations = tables
        imports_end, names = import_parts(old, before.directories[IMPORT], (idata['address'], idata['virtual_size']))
    except Refused:
        return False
    kept = before.sections[:-3]
    if [(s['name'], s['address']) for s in kept] != [(s['name'], s['address']) for s in after.sections]:
        return False
    for old_section, new_section in zip(kept, after.sections):
        if new_section['characteristics'] & PROTECTIONS != old_section['characteristics'] & PROTECTIONS:
            return False
    for i, (old_directory, new_directory) in enumerate(zip(before.directories, after.directories)):
        if i not in MOVED and old_directory != new_directory:
            return False
        if i not in (IMPORT, RELOCATION) and old_directory[1] != new_directory[1]:
            return False
    deltas = [after.directories[i][0] - before.directories[i][0] for i in (IMPORT, RESOURCE, RELOCATION)]
    if after.directories[IAT][0] - before.directories[IAT][0] != deltas[0]:
        return False
    new = after.memory()
    moves = [(idata['address'], imports_end - idata['address'], deltas[0])]
    sizes = dict(names)
    for at in range(before.directories[IMPORT][0], imports_end, 20):
        name, field = word(old, at + 12), at + deltas[0] + 12
        if not name:
            break
        if not inside(field, 4, 0, len(new)):
            return False
        if name in sizes:
            moves.append((name, sizes.pop(name), word(new, field) - name))
    imports_end = max(start + size + delta for start, size, delta in moves)
    if after.directories[IMPORT][1] != imports_end - after.directories[IMPORT][0]:
        return False
    moves.append((rsrc['address'], rsrc['virtual_size'], deltas[1]))

    code = after.sections[0]
    places = [(kept[0]['address'], kept[0]['virtual_size'])]
    places += [(start + delta, size) for start, size, delta in moves]
    places.append(tuple(after.directories[RELOCATION]))
    for i, (start, size) in enumerate(places):
        if not inside(start, size, code['address'], min(code['virtual_size'], len(code['data']))):
            return False
        if any(start < other + other_size and other < start + size for other, other_size in places[:i]):
            return False

    layout = Layout(tables, moves)
    try:
        expected = moved_fields(before, old, absolute, relative, layout)
        moved_blocks = bytes(new[places[-1][0]:places[-1][0] + places[-1][1]])
        if sorted(relocated_addresses(moved_blocks)) != sorted(layout.address(at) for at in absolute):
            return False
    except Refused:
        return False
    new[places[-1][0]:places[-1][0] + places[-1][1]] = bytes(places[-1][1])
    for start, size, delta in [(s['address'], s['virtual_size'], 0) for s in kept] + moves:
        if new[start + delta:start + delta + size] != expected[start:start + size]:
            return False
        new[start + delta:start + delta + size] = bytes(size)
    return not any(new)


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
