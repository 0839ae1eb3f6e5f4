#!/usr/bin/env python3
"""trailer.py IMAGE: gives a freshly linked uninst.exe its 256-byte trailer for the log's name.

The trailer is the last 256 bytes of the file, all zeros as built (no name). Where the last
section's file data ends in at least 256 bytes beyond what the section holds (the padding up
to the 512-byte file alignment, which the loader ignores), those zero bytes are the trailer and
the file stays as it is; otherwise 256 zero bytes are appended after the last section (and
the checksum made again).
"""
import struct
import sys

from pack import set_checksum


def main(path):
    with open(path, 'rb') as f:
        image = bytearray(f.read())
    pe = struct.unpack_from('<I', image, 0x3c)[0]
    sections = struct.unpack_from('<H', image, pe + 6)[0]
    optional = struct.unpack_from('<H', image, pe + 20)[0]
    table = pe + 24 + optional
    last_end, last_used = 0, 0
    for i in range(sections):
        virtual_size, _, raw_size, raw_offset = struct.unpack_from('<IIII', image, table + 40 * i + 8)
        if raw_size and raw_offset + raw_size > last_end:
            last_end = raw_offset + raw_size
            last_used = raw_offset + min(virtual_size, raw_size)
    if last_end != len(image):
        sys.exit('%s: the file does not end with its last section' % path)
    if last_end - last_used >= 256 and not any(image[-256:]):
        return
    # The checksum covers the file's length too.
    image += bytes(256)
    set_checksum(image)
    with open(path, 'wb') as f:
        f.write(image)


if __name__ == '__main__':
    main(sys.argv[1])
