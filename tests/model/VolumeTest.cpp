/*
 * Checks how a Volume fills in capacities that were not supplied, how full it reports itself to
 * be, and how its roles, types, equality and hash behave. One helper builds otherwise identical
 * volumes, so a test states just the numbers it is about. Some tests then change public fields
 * directly, which works because the fraction and the symbol are worked out when asked for.
 */
#include "model/Volume.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace brackwyn;

namespace {

// Purgeable comes last here but before occupied in the constructor call, so the two must not be
// swapped when arguments are added.
Volume make(std::int64_t total, std::int64_t used, std::optional<std::int64_t> available = std::nullopt,
            std::optional<std::int64_t> free = std::nullopt, std::optional<std::int64_t> occupied = std::nullopt,
            std::int64_t purgeable = 0)
{
    return Volume("startup", std::string("UUID-1"), "File System", "Startup", VolumeType::internalDisk,
                  VolumeRole::startup, "ext4", total, used, available, free, purgeable, occupied, "/", true);
}

}  // namespace

TEST(Volume, DerivedCapacities)
{
    struct Row {
        std::int64_t total, used;
        std::optional<std::int64_t> available, free, occupied;
        std::int64_t wantAvailable, wantFree, wantOccupied;
    };
    // Missing available space is total minus used, not below zero; missing free space copies
    // available; missing occupied space is total minus free, again not below zero. So 500 with 700
    // used gives 0, 0 and 500, and 600 free of 500 gives 0 occupied. In the last row the
    // subtraction would overflow and stops at the maximum instead.
    const std::vector<Row> rows = {
        {500, 200, {}, {}, {}, 300, 300, 200},
        {500, 200, {}, 100, {}, 300, 100, 400},
        {500, 700, {}, {}, {}, 0, 0, 500},
        {500, 200, 50, {}, {}, 50, 50, 450},
        {500, 200, {}, 600, {}, 300, 600, 0},
        {500, 200, {}, {}, 123, 300, 300, 123},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), {}, {}, {},
         std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 0},
    };
    for (const Row& row : rows) {
        const Volume v = make(row.total, row.used, row.available, row.free, row.occupied);
        SCOPED_TRACE(std::to_string(row.total) + "/" + std::to_string(row.used));
        EXPECT_EQ(v.availableCapacity, row.wantAvailable);
        EXPECT_EQ(v.freeCapacity, row.wantFree);
        EXPECT_EQ(v.occupiedCapacity, row.wantOccupied);
        // The inputs are kept as reported, even when used exceeds total.
        EXPECT_EQ(v.totalCapacity, row.total);
        EXPECT_EQ(v.usedCapacity, row.used);
    }
}

TEST(Volume, UsedFraction)
{
    EXPECT_DOUBLE_EQ(make(1000, 250).usedFraction(), 0.25);
    // Without a reserve the divisor is the total and the result is not capped: 700 / 500 = 1.4.
    EXPECT_DOUBLE_EQ(make(500, 700).usedFraction(), 1.4);
    // A total of zero or less gives 0 instead of a division by zero or a negative fraction.
    EXPECT_EQ(make(0, 100).usedFraction(), 0);
    EXPECT_EQ(make(-5, 100).usedFraction(), 0);
    // With a reserve, fullness is df's: used / (used + available). 58.5 of
    // 270.9 GB used, 43.4 GB available: 57 % full, not 22 %.
    Volume reserved = make(270'900, 58'500, 43'400);
    reserved.reservedCapacity = 169'000;
    EXPECT_NEAR(reserved.usedFraction(), 58'500.0 / 101'900.0, 1e-12);
    // Used and available are both 0, so the reserve formula would divide by zero.
    Volume empty = make(100, 0, 0);
    empty.reservedCapacity = 100;
    EXPECT_EQ(empty.usedFraction(), 0) << "nothing used or available";
}

TEST(Volume, RolesTypesAndSymbols)
{
    const std::vector<std::tuple<VolumeRole, std::string, std::string>> rows = {
        {VolumeRole::startup, "startup", "desktopcomputer"},
        {VolumeRole::internalDisk, "internalDisk", "internaldrive"},
        {VolumeRole::externalDisk, "externalDisk", "externaldrive"},
        {VolumeRole::network, "network", "server.rack"}};
    // Rows follow the order of allVolumeRoles, and equal lengths are required before indexing.
    ASSERT_EQ(allVolumeRoles.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& [role, raw, symbol] = rows[i];
        EXPECT_EQ(allVolumeRoles[i], role);
        EXPECT_EQ(rawValue(role), raw);
        EXPECT_EQ(volumeRoleFromRaw(raw), role);
        Volume v = make(1, 0);
        // The type stays internalDisk throughout, so the symbol has to come from the role.
        v.role = role;
        EXPECT_EQ(v.systemImage(), symbol);
    }
    EXPECT_FALSE(volumeRoleFromRaw("Startup"));
    EXPECT_FALSE(volumeRoleFromRaw("external"));
    EXPECT_EQ(volumeTypeFromRaw("externalDisk"), VolumeType::externalDisk);
    EXPECT_EQ(rawValue(VolumeType::internalDisk), "internalDisk");
    // Network exists as a role but not as a type, so the two decoders accept different texts.
    EXPECT_FALSE(volumeTypeFromRaw("network"));
}

TEST(Volume, EqualityCoversEveryField)
{
    const Volume base = make(500, 200);
    EXPECT_EQ(base, make(500, 200));
    EXPECT_EQ(base.hashValue(), make(500, 200).hashValue());
    // Differs from base in the purgeable amount alone, so both equality and hash must take it in.
    const Volume purgeable = make(500, 200, {}, {}, {}, 1);
    EXPECT_NE(base, purgeable);
    EXPECT_NE(base.hashValue(), purgeable.hashValue());
    Volume noUuid = base;
    // An absent identifier must stay distinct from one that is present, in the hash as well.
    noUuid.uuid.reset();
    Volume emptyUuid = base;
    emptyUuid.uuid = "";
    EXPECT_NE(noUuid, emptyUuid);
    EXPECT_NE(noUuid.hashValue(), emptyUuid.hashValue());
    Volume persistent = base;
    persistent.supportsPersistentIDs = false;
    EXPECT_NE(base, persistent);
}
