#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The whole job with OpenCV, for the side-by-side timing in scripts/bench-peers:
read an EXR, Reinhard 2005 tone mapping, write an 8-bit PNG."""
import os
import sys

os.environ.setdefault("OPENCV_IO_ENABLE_OPENEXR", "1")
import cv2  # noqa: E402
import numpy as np  # noqa: E402

hdr = cv2.imread(sys.argv[1], cv2.IMREAD_ANYDEPTH | cv2.IMREAD_ANYCOLOR)
if hdr is None:
    sys.exit(f"cannot read {sys.argv[1]}")
ldr = cv2.createTonemapReinhard().process(hdr)
if not cv2.imwrite(sys.argv[2], np.clip(ldr * 255 + 0.5, 0, 255).astype(np.uint8)):
    sys.exit(f"cannot write {sys.argv[2]}")
