#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
# Prints a digest of the part of a window dump (xwd's format, 32 bits a
# pixel) where the viewer shows its image: the left 60 % of the window,
# between the menu bar and the status bar. The docks on the right, whose
# labels change with the panel, are left out.
#   image-region.py FILE.xwd
import hashlib
import struct
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
header = struct.unpack(">25I", data[:100])
header_size, width, height = header[0], header[4], header[5]
bits_per_pixel, bytes_per_line, colours = header[11], header[12], header[19]
if bits_per_pixel != 32:
    sys.exit("expected 32 bits a pixel, not %d" % bits_per_pixel)
pixels = data[header_size + 12 * colours:]
digest = hashlib.sha1()
for y in range(height // 10, height * 9 // 10):
    start = y * bytes_per_line
    digest.update(pixels[start:start + 4 * (width * 6 // 10)])
print(digest.hexdigest())
