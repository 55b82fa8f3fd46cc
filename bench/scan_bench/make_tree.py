#!/usr/bin/env python3
"""Builds the benchmarks' tree: by default 1,000,000 files in 40,000 folders.

Usage: make_tree.py [DEST] [--files N]   (default /tmp/bkwn-bench-tree, N 1,000,000)

Leaf folders of 25 files each, 100 leaves to a middle folder and 20 middle
folders to a top folder (the default is 20 x 20 x 100 leaves); N is rounded
up to whole leaves. Sizes vary (empty, small, a few 64 KiB files); every
1000th leaf also holds a hard link to a file of another folder and a
symbolic link, so that the byte total tests unique-inode counting.
Deterministic: the same tree for the same N every time. Refuses to write
into an existing folder.
"""
import argparse
import os
import random
import sys

parser = argparse.ArgumentParser(description="Build the benchmarks' tree.")
parser.add_argument("dest", nargs="?", default="/tmp/bkwn-bench-tree")
parser.add_argument("--files", type=int, default=1_000_000, help="files in the tree (25 per leaf folder)")
args = parser.parse_args()
if args.files < 1:
    sys.exit("--files must be at least 1")

dest = args.dest
if os.path.exists(dest):
    sys.exit(f"{dest} exists; remove it first")
rng = random.Random(20261213)
os.makedirs(dest)
blob = b"x" * 65536
files = 0
leaves = (args.files + 24) // 25
for n in range(leaves):
    a, b, c = n // 2000, (n // 100) % 20, n % 100
    leaf = os.path.join(dest, f"top{a:02d}", f"mid{b:02d}", f"leaf{c:03d}")
    os.makedirs(leaf)
    for f in range(25):
        r = rng.random()
        size = 0 if r < 0.29 else (65536 if r > 0.99 else rng.randint(100, 3000))
        with open(os.path.join(leaf, f"file-{f:02d}.dat"), "wb") as out:
            if size:
                out.write(blob[:size])
        files += 1
    if n % 1000 == 999:
        os.link(os.path.join(dest, "top00", "mid00", "leaf000", "file-00.dat"),
                os.path.join(leaf, "hardlink.dat"))
        os.symlink("file-00.dat", os.path.join(leaf, "symlink.dat"))
print(f"{dest}: {files} files")
