#!/usr/bin/env python3
"""Draws the program's icon: an open box with a red arrow leaving it, in 32x32 and 16x16 pixels
in colours of the 16 standard ones, each image stored PNG-compressed (Vista, the oldest system
the manifest names, reads those in icon resources): 314 bytes for both, 948 as bitmaps.

make_icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, OLIVE, SILVER, GREY, RED, MAROON, YELLOW, WHITE = 0, 3, 7, 8, 9, 1, 11, 15
CLEAR = None


def draw(size):
    """Pixels as rows of palette indices (None: transparent), drawn on a 32-unit grid."""
    s = size / 32.0
    px = [[CLEAR] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y0 * s) + 1, int(y1 * s))):
            for x in range(int(x0 * s), max(int(x0 * s) + 1, int(x1 * s))):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour

    # The box: outline, body, a lighter front face and the flaps folded open.
    rect(4, 14, 28, 30, BLACK)
    rect(5, 15, 27, 29, OLIVE)
    rect(5, 15, 27, 17, YELLOW)
    rect(2, 12, 9, 15, BLACK)
    rect(3, 13, 8, 14, YELLOW)
    rect(23, 12, 30, 15, BLACK)
    rect(24, 13, 29, 14, YELLOW)
    # The arrow coming up out of it.
    # The arrow's dark edge only where there are pixels enough to show it: at 16 pixels it
    # is one solid red.
    edge = MAROON if size >= 32 else RED
    rect(13, 8, 19, 24, edge)
    rect(14, 8, 18, 23, RED)
    for row in range(7):
        half = row + 1
        rect(16 - half, 2 + row, 16 + half, 3 + row, RED if row < 6 else edge)
    return px


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def image(size):
    """The image as a PNG of 8-bit RGBA, the form Vista and later read in icon resources:
    a fifth of the bitmap with its mask, and the mask comes from the alpha channel."""
    rows = b''.join(
        b'\0' + b''.join(b'\0\0\0\0' if c is CLEAR else bytes(PALETTE[c]) + b'\xff' for c in row)
        for row in draw(size))
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8 bits, RGBA, no interlace
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', deflated(rows)) +
            chunk(b'IEND', b''))


def deflated(data):
    """`data` as the shortest zlib stream of those zlib makes at its best compression with each
    strategy, window and memory level: the defaults are not the shortest for rows this small
    (10 bytes less for the 32-pixel image). Any zlib stream decodes to the same rows."""
    streams = []
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED):
        for window in range(9, 16):
            for memory in range(1, 10):
                compressor = zlib.compressobj(9, zlib.DEFLATED, window, memory, strategy)
                streams.append(compressor.compress(data) + compressor.flush())
    return min(streams, key=len)


def main():
    sizes = [32, 16]
    images = [image(n) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
