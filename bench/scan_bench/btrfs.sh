#!/usr/bin/env bash
# The scan of a btrfs folder beside du, in one run: a disk made on a file and
# loop-mounted in a mount namespace of its own (run as root), holding a
# 50 MB subvolume, a 10 MB folder and a read-only snapshot of the
# subvolume. Prints scan_bench's line, then du's figures of the same
# folder: du counts the snapshot's files again (they lie on a device of
# their own), the map counts the snapshot by what it alone holds.
# Usage: btrfs.sh BUILD_BENCH_DIR [quota]
#   quota: turn the disk's quotas on first, so the snapshot has a size
set -euo pipefail
bin=$(realpath "$1")
quota=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s 512M "$work/disk.img"
mkfs.btrfs -q -f "$work/disk.img" > /dev/null
mkdir "$work/disk"
unshare --mount --propagation private bash -s "$bin" "$work" "$quota" <<'INSIDE'
set -euo pipefail
bin=$1 work=$2 quota=$3
disk=$work/disk
mount -o loop "$work/disk.img" "$disk"
btrfs subvolume create "$disk/subvolume" > /dev/null
head -c 50M /dev/urandom > "$disk/subvolume/fifty.bin"
mkdir "$disk/folder"
head -c 10M /dev/urandom > "$disk/folder/ten.bin"
btrfs subvolume snapshot -r "$disk/subvolume" "$disk/snapshot" > /dev/null
if [[ $quota == quota ]]; then
    btrfs quota enable "$disk"
    btrfs quota rescan -w "$disk" > /dev/null
fi
sync
echo "scan_bench: $("$bin/scan_bench" "$disk")"
echo "du: $(du -s -B1 "$disk" | cut -f1) bytes (the snapshot's files counted again)"
echo "du without the snapshot: $(du -s -B1 --exclude=snapshot "$disk" | cut -f1) bytes"
umount "$disk"
INSIDE
