#!/usr/bin/env python3
"""Draws the program's icon: an open box with a red arrow leaving it, in 32x32 and 16x16 pixels
in colours of the 16 standard ones (4 bits a pixel, and a colour table of just the colours
drawn, keep the icon under a kilobyte).

make_icon.py OUTPUT.ico
"""
import struct
import sys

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
    # is one solid red, and the small image needs a colour fewer.
    edge = MAROON if size >= 32 else RED
    rect(13, 8, 19, 24, edge)
    rect(14, 8, 18, 23, RED)
    for row in range(7):
        half = row + 1
        rect(16 - half, 2 + row, 16 + half, 3 + row, RED if row < 6 else edge)
    return px


def image(size):
    px = draw(size)
    # The colour table holds only the colours drawn (biClrUsed says how many), renumbered in
    # order: 20 bytes instead of 64 for the 16 of the standard table.
    used = sorted({c for row in px for c in row if c is not CLEAR})
    index = {c: i for i, c in enumerate(used)}
    px = [[CLEAR if c is CLEAR else index[c] for c in row] for row in px]
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, len(used), 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in (PALETTE[c] for c in used))
    colour_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    colours = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):  # bottom-up rows
        row = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x in range(size):
            c = px[y][x]
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                c = 0
            row[x // 2] |= c << (4 if x % 2 == 0 else 0)
        colours += row
        mask += bits
    return header + palette + bytes(colours) + bytes(mask)


def main():
    sizes = [32, 16]
    images = [image(n) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
