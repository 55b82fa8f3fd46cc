#!/usr/bin/env python3
"""Builds the scan benchmark's tree: 1,000,000 files in 40,000 folders.

Usage: make_tree.py [DEST]   (default /tmp/bkwn-bench-tree)

20 top folders x 20 middle folders x 100 leaf folders hold 25 files each.
Sizes vary (empty, small, a few 64 KiB files); every 1000th leaf also holds
a hard link to a file of another folder and a symbolic link, so that the
byte total tests unique-inode counting. Deterministic: the same tree every
time. Refuses to write into an existing folder.
"""
import os
import random
import sys

dest = sys.argv[1] if len(sys.argv) > 1 else "/tmp/bkwn-bench-tree"
if os.path.exists(dest):
    sys.exit(f"{dest} exists; remove it first")
rng = random.Random(20261213)
os.makedirs(dest)
blob = b"x" * 65536
files = 0
for a in range(20):
    for b in range(20):
        for c in range(100):
            leaf = os.path.join(dest, f"top{a:02d}", f"mid{b:02d}", f"leaf{c:03d}")
            os.makedirs(leaf)
            for f in range(25):
                r = rng.random()
                size = 0 if r < 0.29 else (65536 if r > 0.99 else rng.randint(100, 3000))
                with open(os.path.join(leaf, f"file-{f:02d}.dat"), "wb") as out:
                    if size:
                        out.write(blob[:size])
                files += 1
            n = (a * 20 + b) * 100 + c
            if n % 1000 == 999:
                os.link(os.path.join(dest, "top00", "mid00", "leaf000", "file-00.dat"),
                        os.path.join(leaf, "hardlink.dat"))
                os.symlink("file-00.dat", os.path.join(leaf, "symlink.dat"))
print(f"{dest}: {files} files")
