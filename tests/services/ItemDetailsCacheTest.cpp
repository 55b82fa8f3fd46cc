// The item-details values (their raw texts and the removal capability's
// words) and the cache of complete records.

#include "services/ItemDetails.h"
#include "services/ItemDetailsCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;

// Raw texts are what the parsers read back, and display texts are what a person sees; the two may
// differ. The loops check the round trip for the values in the two lists, so a value missing from
// its list goes untested here.
TEST(ItemDetailsValues, RawTextsAreExactAndTheStoreShowsInThisSystemsWords)
{
    for (const UserAccess access : allUserAccesses) EXPECT_EQ(userAccessFromRaw(rawValue(access)), access);
    EXPECT_EQ(rawValue(UserAccess::readWrite), "Read & Write");
    EXPECT_EQ(rawValue(UserAccess::readOnly), "Read Only");
    EXPECT_EQ(rawValue(UserAccess::none), "No Access");
    for (const CodeSigningSource source : allCodeSigningSources)
        EXPECT_EQ(codeSigningSourceFromRaw(rawValue(source)), source);
    EXPECT_EQ(codeSigningSourceFromRaw("Unsigned"), CodeSigningSource::unsigned_);
    // Parsing needs an exact match in case, spaces and punctuation. "Unsigned" was accepted just
    // above, yet "unsigned" and "Unsigned " with its trailing space give no value, and no default
    // is put in their place.
    for (const char* other : {"", "unsigned", "Read & write", "Unsigned ", "Mac App Store."}) {
        EXPECT_EQ(codeSigningSourceFromRaw(other), std::nullopt) << other;
        EXPECT_EQ(userAccessFromRaw(other), std::nullopt) << other;
    }
    EXPECT_EQ(rawValue(CodeSigningSource::appStore), "Mac App Store");
    // The shown word changes while the raw text stays "Mac App Store". Changing what is displayed
    // must leave rawValue alone, or codeSigningSourceFromRaw no longer finds the value.
    EXPECT_EQ(displayText(CodeSigningSource::appStore), "Flatpak");
    EXPECT_EQ(displayText(CodeSigningSource::apple), "System");
    EXPECT_EQ(displayText(CodeSigningSource::adHoc), "Ad-hoc Signed");
}

TEST(ItemDetailsValues, OnlyABlockedItemStaysOutOfTheTrash)
{
    const RemovalCapability trash = RemovalCapability::trash();
    const RemovalCapability admin = RemovalCapability::trashNeedsAdmin("Item is owned by another user.");
    const RemovalCapability blocked = RemovalCapability::blocked("This item no longer exists.", RemovalCapability::Guard::brackwyn);
    EXPECT_EQ(trash.label(), "Trash");
    EXPECT_EQ(trash.reason(), std::nullopt);
    EXPECT_TRUE(trash.canMoveToTrash());
    EXPECT_EQ(admin.label(), "Needs Admin");
    EXPECT_EQ(admin.reason(), "Item is owned by another user.");
    // Needing an administrator does not rule out the trash: the item keeps its reason and can
    // still be moved.
    EXPECT_TRUE(admin.canMoveToTrash());
    EXPECT_EQ(blocked.label(), "Blocked");
    EXPECT_EQ(blocked.reason(), "This item no longer exists.");
    EXPECT_FALSE(blocked.canMoveToTrash());
    // Equal when the case and the reason are.
    EXPECT_EQ(admin, RemovalCapability::trashNeedsAdmin("Item is owned by another user."));
    EXPECT_NE(admin, RemovalCapability::trashNeedsAdmin("Application is owned by system or administrator."));
    // The same reason "x" under two different cases is unequal, so a comparison by reason alone
    // would fail here.
    EXPECT_NE(RemovalCapability::blocked("x", RemovalCapability::Guard::brackwyn), RemovalCapability::trashNeedsAdmin("x"));
}

ItemDetails recordNamed(const std::string& name)
{
    ItemDetails record;
    record.tier = 3;
    record.path = "/data/" + name;
    record.name = name;
    return record;
}

// The 250 ms fraction makes the key finer than whole seconds, and the lookup one millisecond later
// must miss.
const Date kModified = Date(1'700'000'000s) + 250ms;

TEST(ItemDetailsCache, AKeyIsPathModificationTimeAndSize)
{
    ItemDetailsCache cache(500);
    cache.store(recordNamed("a"), "/data/a", kModified, 4096);
    EXPECT_EQ(cache.lookup("/data/a", kModified, 4096), recordNamed("a"));
    // One part of the key changes at a time: the time by 1 ms, the size to 8192, the path by
    // letter case.
    EXPECT_EQ(cache.lookup("/data/a", kModified + 1ms, 4096), std::nullopt);
    EXPECT_EQ(cache.lookup("/data/a", kModified, 8192), std::nullopt);
    EXPECT_EQ(cache.lookup("/data/A", kModified, 4096), std::nullopt);

    // An equal key replaces the record.
    cache.store(recordNamed("b"), "/data/a", kModified, 4096);
    EXPECT_EQ(cache.lookup("/data/a", kModified, 4096), recordNamed("b"));

    // A default date is an ordinary key part, not a sign for a missing entry.
    const Date epoch{};
    cache.store(recordNamed("zero"), "/data/z", epoch, 1);

    cache.remove("/data/a", kModified, 4096);
    EXPECT_EQ(cache.lookup("/data/a", kModified, 4096), std::nullopt);
    EXPECT_TRUE(cache.lookup("/data/z", epoch, 1).has_value());
    cache.removeAll();
    EXPECT_EQ(cache.lookup("/data/z", epoch, 1), std::nullopt);
}

TEST(ItemDetailsCache, TheEntryBeyondTheLimitEvictsTheLeastRecentlyUsed)
{
    ItemDetailsCache cache(500);
    for (int i = 0; i < 500; ++i)
        cache.store(recordNamed(std::to_string(i)), "/data/" + std::to_string(i), kModified, i);
    // Using the first keeps it; the second is now the least recently used.
    ASSERT_TRUE(cache.lookup("/data/0", kModified, 0).has_value());
    // This is entry 501. The order of use is now 1, 2, ... 499, 0, so 1 has to go and 0 stays.
    cache.store(recordNamed("500"), "/data/500", kModified, 500);
    EXPECT_EQ(cache.lookup("/data/1", kModified, 1), std::nullopt);
    EXPECT_TRUE(cache.lookup("/data/0", kModified, 0).has_value());
    EXPECT_TRUE(cache.lookup("/data/2", kModified, 2).has_value());
    EXPECT_TRUE(cache.lookup("/data/500", kModified, 500).has_value());
    // Replacing under an existing key evicts nothing.
    cache.store(recordNamed("again"), "/data/2", kModified, 2);
    // After the lookups above, 3 is the least recently used entry. Had the second store under 2
    // counted as a new entry, 3 would be the one missing.
    for (const int i : {0, 2, 3, 499, 500})
        EXPECT_TRUE(cache.lookup("/data/" + std::to_string(i), kModified, i).has_value()) << i;

    EXPECT_EQ(&ItemDetailsCache::shared(), &ItemDetailsCache::shared());
}

}  // namespace
}  // namespace brackwyn
