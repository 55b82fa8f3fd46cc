#include "scan/engine/TCCGuard.h"

#include <gtest/gtest.h>

using namespace brackwyn;

TEST(TCCGuard, LinuxHasNoPrivacyGuardSoEveryFolderOpens)
{
    EXPECT_FALSE(PrivacyRules::available);
    for (auto context : {ScanContext::foreground, ScanContext::background})
        EXPECT_EQ(TCCGuard::decision("/Users/alice/Library/Containers/x", context, false, {}), TCCDecision::open);
}

TEST(TCCGuard, PrivacyRuleDecisions)
{
    struct Case { const char* path; ScanContext context; bool fullDiskAccess; std::set<std::string> granted; TCCDecision want; };
    using enum TCCDecision;
    const auto fg = ScanContext::foreground, bg = ScanContext::background;
    const Case cases[] = {
        {"/Users/alice/Library/Containers/x", bg, true, {}, open},
        {"/Users/alice/Library/Containers/com.x/Data", fg, false, {}, skipNeedsFullDiskAccess},
        {"/Users/alice/Library/Group Containers/g", bg, false, {}, skipNeedsFullDiskAccess},
        {"/Users/alice/Desktop", fg, false, {}, open},
        {"/Users/alice/Desktop", bg, false, {}, skipBackground},
        {"/Users/alice/Projects", fg, false, {}, open},
        {"/Users/alice/Projects", bg, false, {}, open},
        {"/Users/alice/Pictures/Photos Library.photoslibrary", bg, false, {}, skipBackground},
        {"/Users/alice/Library/Mobile Documents/com~apple~CloudDocs/x", bg, false, {}, skipBackground},
        {"/Users/alice/Desktop", bg, false, {"/Users/alice/Desktop"}, open},
        {"/Users/alice/Desktop/x", bg, false, {"/Users/alice/Desktop"}, open},
        {"/Users/alice/Desktopx", bg, false, {"/Users/alice/Desktop"}, skipBackground},
        {"/Users/alice/./Desktop/", bg, false, {}, skipBackground},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCCGuard::decisionWithPrivacyRules(c.path, c.context, c.fullDiskAccess, c.granted), c.want) << c.path;
}

TEST(TCCGuard, HomeRelativePath)
{
    EXPECT_EQ(TCCGuard::homeRelativePath("/users/alice"), std::nullopt);
    EXPECT_EQ(TCCGuard::homeRelativePath("/users/alice/"), std::nullopt);
    EXPECT_EQ(TCCGuard::homeRelativePath("/users/alice/desktop/x"), std::optional<std::string>("desktop/x"));
    EXPECT_EQ(TCCGuard::homeRelativePath("/home/alice/desktop"), std::nullopt);
}

TEST(PermissionDenialClassifier, ProtectedLocations)
{
    for (const char* p : {"/Users/alice/.Trash", "/Users/alice/.Trash/x", "/Users/alice/Library/Safari/History.db",
                          "/Users/alice/Library/Application Support/AddressBook"})
        EXPECT_TRUE(PermissionDenialClassifier::isTCCProtected(p)) << p;
    for (const char* p : {"/Volumes/X/.Trashes", "/Users/alice", "/private/var/x"})
        EXPECT_FALSE(PermissionDenialClassifier::isTCCProtected(p)) << p;
}

TEST(PermissionDenialClassifier, Classify)
{
    using R = PermissionDenialReason;
    struct Case { std::optional<int> err; const char* path; bool sandboxed, grant, available, stale, rules; R want; };
    const Case cases[] = {
        {13, "/Users/bob", false, false, true, false, true, R::posixDenied},
        {1, "/Users/alice/Library/Mail", false, false, true, false, true, R::tccProtected},
        {1, "/System/Volumes/x", false, false, true, false, true, R::systemProtected},
        {2, "/x", false, false, true, false, true, R::systemProtected},
        {std::nullopt, "/Users/alice/Desktop", false, false, true, false, true, R::tccProtected},
        {std::nullopt, "/x", false, false, true, false, true, R::systemProtected},
        {13, "/x", true, false, true, false, true, R::sandboxDenied},
        {13, "/x", true, true, true, true, true, R::grantStale},
        {13, "/x", true, true, false, true, true, R::volumeUnavailable},
        {2, "/x", true, true, true, false, true, R::sandboxDenied},
        // Without privacy rules a refused protected-looking path is the system's.
        {1, "/Users/alice/Library/Mail", false, false, true, false, false, R::systemProtected},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PermissionDenialClassifier::classify(c.err, c.path, c.sandboxed, c.grant, c.available, c.stale, c.rules),
                  c.want)
            << c.path << " " << c.err.value_or(-1);
    EXPECT_EQ(PermissionDenialClassifier::classifyScanDenial(EACCES, "/home/a"), R::posixDenied);
    EXPECT_EQ(PermissionDenialClassifier::classifyScanDenial(EPERM, "/home/a/Library/Mail"), R::systemProtected);
}

TEST(PermissionDenialClassifier, Labels)
{
    EXPECT_EQ(permissionDenialLabel(PermissionDenialReason::sandboxDenied), "Unlock\u2026");
    EXPECT_EQ(permissionDenialLabel(PermissionDenialReason::systemProtected), "Protected by the system");
    EXPECT_EQ(permissionDenialLabel(PermissionDenialReason::posixDenied), "Owned by another user");
    EXPECT_EQ(permissionDenialLabel(PermissionDenialReason::backgroundSuppressed), "Skipped during background scan");
}
