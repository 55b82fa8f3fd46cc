#pragma once

// A small computer's mounts for the volume tests: a mount table and the
// /dev and /sys folders udev and the kernel would show for it, built in a
// temporary folder.
//
//   /                btrfs  /dev/sda2 (subvolume @), UUID, no label
//   /home            btrfs  /dev/sda2 (subvolume @home): the same disk again
//   /boot/efi        vfat   /dev/sda1
//   /srv/Disk 10     ext4   /dev/sda3
//   /srv/Disk 2      xfs    /dev/sda4
//   /srv/photos      ext4   /dev/sda3 bind-mounted: the same device again
//   /run/media/ann/USB STICK  exfat /dev/sdb1, a disk on USB, label "USB STICK"
//   /mnt/card        vfat   /dev/sdc1, a removable disk (a card reader)
//   /mnt/games       ext4   /dev/nvme0n1p1, an internal NVMe disk
//   /mnt/share       cifs   //nas/share
//   /mnt/nfs         nfs4   nas:/export
//   /mnt/remote      fuse.sshfs
//   /proc, /sys, /dev, /run, /run/user/1000, /tmp (tmpfs), /snap/core/1

#include "support/TempDir.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace brackwyn::testing {

class VolumeFixture {
public:
    static constexpr const char* mountTable =
        "21 1 0:31 /@ / rw,relatime shared:1 - btrfs /dev/sda2 rw,subvol=/@\n"
        "22 21 0:5 / /proc rw,nosuid - proc proc rw\n"
        "23 21 0:6 / /sys rw - sysfs sysfs rw\n"
        "24 21 0:7 / /dev rw - devtmpfs udev rw\n"
        "25 21 0:25 / /run rw - tmpfs tmpfs rw,size=10%\n"
        "26 21 0:32 /@home /home rw shared:2 - btrfs /dev/sda2 rw,subvol=/@home\n"
        "27 21 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
        "28 21 8:3 / /srv/Disk\\04010 rw - ext4 /dev/sda3 rw\n"
        "29 21 8:4 / /srv/Disk\\0402 rw - xfs /dev/sda4 rw\n"
        "30 25 8:17 / /run/media/ann/USB\\040STICK rw - exfat /dev/sdb1 rw\n"
        "31 21 0:50 / /mnt/share rw - cifs //nas/share rw\n"
        "32 21 8:3 /photos /srv/photos rw - ext4 /dev/sda3 rw\n"
        "33 21 0:60 / /tmp rw - tmpfs tmpfs rw\n"
        "34 21 0:61 / /mnt/nfs rw - nfs4 nas:/export rw\n"
        "35 21 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "36 25 0:70 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "37 21 0:80 / /mnt/remote rw - fuse.sshfs ann@host:/home rw\n"
        "38 21 8:33 / /mnt/card rw - vfat /dev/sdc1 rw\n"
        "39 21 259:1 / /mnt/games rw - ext4 /dev/nvme0n1p1 rw\n";

    static constexpr const char* rootUUID = "1b6f0c2e-58d4-4e6a-9c3e-2d1f5a7b8c90";

    VolumeFixture()
    {
        const std::string ata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/";
        const std::string usb = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/";
        const std::string card = "devices/platform/sdhci/mmc_host/mmc0/block/";
        const std::string nvme = "devices/pci0000:00/0000:00:1d.0/0000:03:00.0/nvme/nvme0/";
        disk(ata, "sda", {"sda1", "sda2", "sda3", "sda4"}, false);
        disk(usb, "sdb", {"sdb1"}, false);
        disk(card, "sdc", {"sdc1"}, true);
        disk(nvme, "nvme0n1", {"nvme0n1p1"}, false);

        link("dev/disk/by-uuid/" + std::string(rootUUID), "../../sda2");
        link("dev/disk/by-uuid/0f3e9a1c-7b2d-4c5e-8f60-1a2b3c4d5e6f", "../../sda3");
        link("dev/disk/by-uuid/ABCD-1234", "../../sdb1");
        link("dev/disk/by-label/USB\\x20STICK", "../../sdb1");
        link("dev/disk/by-label/EFI", "../../sda1");
    }

    std::string devRoot() const { return dir.file("dev"); }
    std::string sysRoot() const { return dir.file("sys"); }

    TempDir dir;

private:
    void link(const std::string& at, const std::string& target) const
    {
        const std::string path = dir.file(at);
        const std::string folder = path.substr(0, path.rfind('/'));
        dir.mkdir(folder.substr(dir.path().size() + 1));
        (void)::symlink(target.c_str(), path.c_str());
    }

    // A disk with its partitions: device nodes in /dev (plain files do for
    // the links to resolve), its folder in the device tree, and the links
    // under /sys/block and /sys/class/block.
    void disk(const std::string& parent, const std::string& name, const std::vector<std::string>& partitions,
              bool removable) const
    {
        const std::string node = "sys/" + parent + name;
        dir.write(node + "/removable", removable ? "1\n" : "0\n");
        dir.write("dev/" + name, "");
        link("sys/block/" + name, "../" + parent + name);
        link("sys/class/block/" + name, "../../" + parent + name);
        for (const auto& partition : partitions) {
            dir.write(node + "/" + partition + "/partition", "1\n");
            dir.write("dev/" + partition, "");
            link("sys/class/block/" + partition, "../../" + parent + name + "/" + partition);
        }
    }
};

}  // namespace brackwyn::testing
