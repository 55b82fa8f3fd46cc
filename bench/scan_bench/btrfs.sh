#!/usr/bin/env bash
# The scan of a btrfs folder beside du and df, in one run: a disk made on a
# file and loop-mounted in a mount namespace of its own (run as root),
# holding a 50 MB subvolume, a 10 MB folder and a read-only snapshot of the
# subvolume. Prints scan_bench's line for each build folder given (so an
# older build can be set beside a newer one on the same disk), then du's
# and df's figures: du counts the snapshot's files again (they lie on a
# device of their own), the map counts the snapshot by what it alone holds.
# Usage: btrfs.sh [--quota] BUILD_BENCH_DIR [BUILD_BENCH_DIR...]
#   --quota: turn the disk's quotas on first, so the snapshot has a size
set -euo pipefail
quota=
if [[ ${1:-} == --quota ]]; then
    quota=quota
    shift
fi
bins=()
for dir in "$@"; do
    # A build folder, or the folder holding scan_bench itself.
    if [[ -x $dir/bench/scan_bench ]]; then dir=$dir/bench; fi
    [[ -x $dir/scan_bench ]] || { echo "no scan_bench in $dir" >&2; exit 2; }
    bins+=("$(realpath "$dir")")
done
(( ${#bins[@]} > 0 )) || { echo "usage: $0 [--quota] BUILD_BENCH_DIR..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s 512M "$work/disk.img"
mkfs.btrfs -q -f "$work/disk.img" > /dev/null
mkdir "$work/disk"
unshare --mount --propagation private bash -s "$work" "$quota" "${bins[@]}" <<'INSIDE'
set -euo pipefail
work=$1 quota=$2
shift 2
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
echo "quotas: ${quota:-off}"
for bin in "$@"; do
    echo "scan_bench ($bin): $("$bin/scan_bench" "$disk")"
done
echo "du -sb: $(du -sb "$disk" | cut -f1) bytes (apparent sizes, the snapshot's files counted again)"
echo "du -sb without the snapshot: $(du -sb --exclude=snapshot "$disk" | cut -f1) bytes"
echo "du -s -B1: $(du -s -B1 "$disk" | cut -f1) bytes (allocated)"
echo "df: $(df -B1 --output=used "$disk" | tail -1 | tr -d ' ') bytes used"
umount "$disk"
INSIDE
