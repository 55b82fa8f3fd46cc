#!/usr/bin/env python3
"""The journey's checks of the file system and the Trash, done as the person
would see them from outside the application: the fixture with hostile names,
its fingerprint (every name, kind, mode and content digest, and where links
point), and what `gio trash --list` says.

  journey_checks.py make FIXTURE OUTSIDE      builds the fixture
  journey_checks.py fingerprint FOLDER        prints the folder's fingerprint
  journey_checks.py trash-list EXPECTED...    checks `gio trash --list` names
                                              exactly these original paths
                                              (given as hex of their bytes)
                                              and prints their trash URIs
  journey_checks.py words TITLE               prints the words of the shown
                                              window titled TITLE as a screen
                                              reader reads them (AT-SPI), one
                                              a line; nothing when there is
                                              no such window
  journey_checks.py words                     starts the accessibility bus, so
                                              that applications started next
                                              join it
"""
import hashlib
import os
import re
import subprocess
import sys


def write(path, size, seed):
    """A file of `size` bytes that differs from every other fixture file."""
    block = hashlib.sha256(seed).digest() * 2048
    with open(path, "wb") as out:
        left = size
        while left > 0:
            out.write(block[: min(left, len(block))])
            left -= len(block)


def make(fixture, outside):
    """Sizes far apart, so that the list view's order (largest first) is
    known: Projects (folder, 6 MB), big.iso (4 MB), the hostile name (2 MB),
    notes.txt, the link."""
    os.makedirs(os.path.join(fixture, b"Projects", b"alpha", b"deep"))
    os.makedirs(os.path.join(fixture, b"Projects", b"beta"))
    os.makedirs(outside)
    write(os.path.join(fixture, b"Projects", b"alpha", b"deep", b"model.bin"), 3_000_000, b"m")
    write(os.path.join(fixture, b"Projects", b"alpha", b"readme.md"), 20_000, b"r")
    write(os.path.join(fixture, b"Projects", b"beta", b"data.csv"), 3_000_000, b"d")
    os.chmod(os.path.join(fixture, b"Projects", b"beta", b"data.csv"), 0o600)
    write(os.path.join(fixture, b"big.iso"), 4_000_000, b"b")
    write(os.path.join(fixture, hostile_name()), 2_000_000, b"h")
    write(os.path.join(fixture, b"notes.txt"), 30_000, b"n")
    write(os.path.join(outside, b"keep.dat"), 500_000, b"k")
    os.makedirs(os.path.join(outside, b"inner"))
    write(os.path.join(outside, b"inner", b"more.dat"), 100_000, b"i")
    os.symlink(outside, os.path.join(fixture, b"outside-link"))


def hostile_name():
    # '%' and '#' (which a URI must escape), a newline, and bytes that are no
    # UTF-8 at all.
    return b"odd %41 #1\nline \xff\xfe.bin"


def fingerprint(folder):
    lines = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            st = os.lstat(path)
            if os.path.islink(path):
                what = b"link " + os.readlink(path)
            elif os.path.isdir(path):
                what = b"dir"
            else:
                with open(path, "rb") as f:
                    what = b"file " + hashlib.sha256(f.read()).hexdigest().encode()
            lines.append(rel.hex() + " " + oct(st.st_mode) + " " + what.hex())
    return "\n".join(lines)


def trash_list(expected):
    """Every expected original path appears in `gio trash --list`, nothing
    else does; prints each item's trash URI, one a line."""
    out = subprocess.run(["gio", "trash", "--list"], capture_output=True, check=True).stdout
    # "URI<TAB>original path" a line; gio writes the bytes of a path that are
    # no printable UTF-8 (a newline, invalid sequences) as \\xNN.
    items = []
    for line in out.splitlines():
        uri, _, shown = line.partition(b"\t")
        original = re.sub(rb"\\x([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]), shown)
        items.append((uri, original))
    found = {original: uri for uri, original in items}
    wanted = [bytes.fromhex(h) for h in expected]
    missing = [w for w in wanted if w not in found]
    extra = [o for o in found if o not in wanted]
    if missing or extra or len(items) != len(wanted):
        sys.stderr.write("gio trash --list:\n%r\nmissing: %r\nunexpected: %r\n" % (out, missing, extra))
        sys.exit(1)
    for w in wanted:
        sys.stdout.write(found[w].decode("ascii") + "\n")


def words(title):
    """Names and texts of every accessible object shown in the window titled
    `title` (its X title may end in " — Brackwyn"), depth first."""
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

    desktop = Atspi.get_desktop(0)
    if title is None:
        return
    found = []

    def walk(node, depth):
        if node is None or depth > 60:
            return
        try:
            # What is hidden (another state of a sheet) is not read.
            if depth > 0 and not node.get_state_set().contains(Atspi.StateType.SHOWING):
                return
            found.append(node.get_name() or "")
            if "Text" in node.get_interfaces():
                found.append(Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)) or "")
            for i in range(node.get_child_count()):
                walk(node.get_child_at_index(i), depth + 1)
        except GLib.Error:
            # The object went away while it was read: the window changed.
            pass

    for a in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(a)
            windows = [app.get_child_at_index(w) for w in range(app.get_child_count())] if app else []
        except GLib.Error:
            # An application that has just quit.
            continue
        for window in windows:
            if window is not None and window.get_name() in (title, title + " \u2014 Brackwyn"):
                walk(window, 0)
    for line in found:
        if line:
            sys.stdout.write(line + "\n")


def main():
    command = sys.argv[1]
    args = [os.fsencode(a) for a in sys.argv[2:]]
    if command == "make":
        make(args[0], args[1])
    elif command == "fingerprint":
        print(fingerprint(args[0]))
    elif command == "hostile-name":
        sys.stdout.buffer.write(hostile_name().hex().encode() + b"\n")
    elif command == "words":
        words(sys.argv[2] if len(sys.argv) > 2 else None)
    elif command == "trash-list":
        trash_list([a.decode() for a in args])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
