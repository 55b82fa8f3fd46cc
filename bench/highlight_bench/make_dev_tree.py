#!/usr/bin/env python3
"""Builds a highlight benchmark tree shaped like a developer's home folder:
about 1,000,000 files where many names are ones the rules are about.

Usage: make_dev_tree.py [DEST]   (default /tmp/bkwn-highlight-tree)

240 projects, each with package.json, src/ files, a node_modules folder of
200 packages x 20 files (.js, .json, .md, .map, LICENSE), a build/ folder
and logs; beside them Downloads with incomplete downloads, photos, videos
and caches. Most files are empty (the rules look at names, kinds and
dates); package manifests, logs, media and downloads hold one byte, so that
matches have sizes and become cleanup candidates.
Deterministic; refuses to write into an existing folder.
"""
import os
import sys
import time

dest = sys.argv[1] if len(sys.argv) > 1 else "/tmp/bkwn-highlight-tree"
if os.path.exists(dest):
    sys.exit(f"{dest} exists; remove it first")
os.makedirs(dest)
old = time.time() - 90 * 86400
files = 0


def touch(path, mtime=None, data=b""):
    global files
    with open(path, "wb") as out:
        out.write(data)
    if mtime is not None:
        os.utime(path, (mtime, mtime))
    files += 1


for p in range(240):
    proj = os.path.join(dest, "code", f"project{p:03d}")
    os.makedirs(os.path.join(proj, "src"))
    touch(os.path.join(proj, "package.json"))
    for s in range(40):
        touch(os.path.join(proj, "src", f"module{s:02d}.ts"))
    for k in range(200):
        pkg = os.path.join(proj, "node_modules", f"pkg{k:03d}")
        os.makedirs(os.path.join(pkg, "lib"))
        touch(os.path.join(pkg, "package.json"), data=b"{")
        touch(os.path.join(pkg, "README.md" if k % 50 == 0 and p % 2 == 0 else "index.js"))
        touch(os.path.join(pkg, "LICENSE" if k % 50 == 1 and p % 3 == 0 else "index.d.ts"))
        for f in range(17):
            touch(os.path.join(pkg, "lib", f"part{f:02d}.js" if f % 4 else f"part{f:02d}.js.map"))
    os.makedirs(os.path.join(proj, "build"))
    for b in range(40):
        touch(os.path.join(proj, "build", f"out{b:02d}.o"))
    os.makedirs(os.path.join(proj, "logs"))
    for g in range(10):
        touch(os.path.join(proj, "logs", f"run{g}.log"), old, b"x")
media = os.path.join(dest, "Pictures")
os.makedirs(media)
for i in range(5000):
    touch(os.path.join(media, f"IMG_{i:05d}.JPG"), data=b"x")
    touch(os.path.join(media, f"VID_{i:05d}.mp4"), data=b"x")
downloads = os.path.join(dest, "Downloads")
os.makedirs(downloads)
for i in range(500):
    touch(os.path.join(downloads, f"file{i}.part"), old, b"x")
    touch(os.path.join(downloads, f"setup{i}.dmg"), data=b"x")
print(f"{dest}: {files} files")
