/*
 * Turns the fact sheet and the small records nested in it into JSON and back, builds the node that
 * stands for an item, and words paths, shares and ages as short texts. Writing runs through
 * toJson, which calls the nested records' own toJson; reading mirrors it in fromJson, with one
 * FieldReader per record whose finish yields the result. Both directions rely on the same key
 * strings and name tables, so a key or name has to change on both sides together, and sheets
 * already stored still carry the old one. The text helpers are pure functions of their arguments,
 * except the short overloads that fetch the running person's folders or home.
 */
#include "assistant/facts/ItemFacts.h"

#include "assistant/facts/RawNames.h"
#include "model/LowercaseText.h"
#include "platform/PersonalFolders.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

namespace brackwyn {

namespace Json = platform::Json;

// ---------------------------------------------------------------------------
// Labels

namespace {

// These names end up in stored JSON, and one table serves both rawValue and safetyLabel, so a
// written label reads back as itself. Renaming an entry would leave labels stored under the old
// name without a match. The enumerator has a trailing underscore because protected is a C++
// keyword; the stored name has none.
constexpr RawNames::Table<SafetyLabel, 4> labelNames{{
    {SafetyLabel::safe, "safe"},
    {SafetyLabel::review, "review"},
    {SafetyLabel::protected_, "protected"},
    {SafetyLabel::unlabelled, "unlabelled"},
}};

// The verdicts that keep an item, by their stored names.
constexpr RawNames::Table<SafetyVerdict::Kind, 4> protectionNames{{
    {SafetyVerdict::Kind::systemProtected, "systemProtected"},
    {SafetyVerdict::Kind::brackwynProtected, "brackwynProtected"},
    {SafetyVerdict::Kind::volumeMounted, "volumeMounted"},
    {SafetyVerdict::Kind::diskInUse, "diskInUse"},
}};

// Gives the table lookup the shape of a plain function, so that ItemFacts::fromJson can pass it to
// the reader as the parser of the "protection" key.
std::optional<SafetyVerdict::Kind> protectionKind(std::string_view raw)
{
    return RawNames::valueOf(protectionNames, raw);
}

}  // namespace

std::string_view rawValue(SafetyLabel label) { return RawNames::nameOf(labelNames, label); }
std::optional<SafetyLabel> safetyLabel(std::string_view raw) { return RawNames::valueOf(labelNames, raw); }

// ---------------------------------------------------------------------------
// Nested records

Json::Value ChildFact::toJson() const
{
    Json::Object o;
    o.add("name", name).add("size", size).add("isDirectory", isDirectory).add("label", rawValue(label));
    // The kept counts travel with frees: without it neither is written, and fromJson then reads
    // both as 0. A record with counts but no frees would therefore not compare equal after a round
    // trip.
    if (frees) o.add("frees", *frees).add("keptFiles", keptFiles).add("keptBytes", keptBytes);
    return o;
}

Json::Decoded<ChildFact> ChildFact::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "ChildFact");
    ChildFact c;
    c.name = r.string("name");
    c.size = r.int64("size");
    c.isDirectory = r.boolean("isDirectory");
    c.label = r.enumeration<SafetyLabel>("label", safetyLabel);
    // These three keys may be missing, unlike the four above, which are read as required. A
    // missing frees stays absent rather than becoming 0, because 0 would say that removing the
    // item frees nothing.
    c.frees = r.optionalInt64("frees");
    c.keptFiles = r.optionalInt64("keptFiles").value_or(0);
    c.keptBytes = r.optionalInt64("keptBytes").value_or(0);
    return r.finish(std::move(c));
}

Json::Value CategoryShare::toJson() const
{
    Json::Object o;
    o.add("name", name).add("bytes", bytes).add("label", rawValue(label));
    return o;
}

Json::Decoded<CategoryShare> CategoryShare::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "CategoryShare");
    CategoryShare c;
    c.name = r.string("name");
    c.bytes = r.int64("bytes");
    c.label = r.enumeration<SafetyLabel>("label", safetyLabel);
    return r.finish(std::move(c));
}

Json::Value KindShare::toJson() const
{
    Json::Object o;
    o.add("name", name).add("bytes", bytes).add("files", files);
    return o;
}

Json::Decoded<KindShare> KindShare::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "KindShare");
    KindShare k;
    k.name = r.string("name");
    k.bytes = r.int64("bytes");
    k.files = r.int64("files");
    return r.finish(std::move(k));
}

Json::Value OwnerApp::toJson() const
{
    Json::Object o;
    // An unknown installed is left out instead of being written as false, since false marks the
    // application as a leftover.
    o.addIfPresent("bundleID", bundleID).addIfPresent("name", name).addIfPresent("installed", installed);
    o.add("running", running);
    return o;
}

Json::Decoded<OwnerApp> OwnerApp::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "OwnerApp");
    OwnerApp a;
    a.bundleID = r.optionalString("bundleID");
    a.name = r.optionalString("name");
    a.installed = r.optionalBoolean("installed");
    a.running = r.boolean("running");
    return r.finish(std::move(a));
}

// ---------------------------------------------------------------------------
// The fact sheet

DiskNode ItemFacts::asDiskNode(Date now) const
{
    DiskNode node(path, name, path);
    // Whatever is neither a file nor a symlink becomes a directory here, so applications and
    // packages do as well. The safe flag follows the label alone: review and unlabelled items both
    // come out as not safe to delete.
    node.setSize(sizeOnDisk)
        .setSizeIsKnown(true)
        .setCategory(StorageCategory::other)
        .setIsDirectory(kind != AgentSubject::Kind::file && kind != AgentSubject::Kind::symlink)
        .setModifiedDate(now)
        .setAccessedDate(now)
        .setIsSafeToDelete(label == SafetyLabel::safe)
        .setIsSIPProtected(isProtected);
    return node;
}

// The parameters carry the names of the members. In each initializer the name outside the
// parentheses is the member and the one inside is the parameter, so the moves empty the arguments
// and not the fields.
ItemFacts::ItemFacts(std::string path, std::string name, AgentSubject::Kind kind, std::int64_t sizeOnDisk)
    : path(std::move(path)), name(std::move(name)), kind(kind), sizeOnDisk(sizeOnDisk)
{
}

Json::Value ItemFacts::toJson() const
{
    // Leaves the key out for an absent date, so that it reads back as absent and not as some
    // default day.
    const auto date = [](Json::Object& o, const char* key, const std::optional<Date>& d) {
        if (d) o.add(key, Json::dateValue(*d));
    };
    Json::Object o;
    o.add("path", path).add("name", name).add("kind", rawValue(kind));
    o.addIfPresent("typeDescription", typeDescription);
    o.add("sizeOnDisk", sizeOnDisk);
    o.addIfPresent("shareOfParent", shareOfParent).addIfPresent("shareOfDisk", shareOfDisk);
    o.addIfPresent("fileCount", fileCount).addIfPresent("folderCount", folderCount);
    date(o, "created", created);
    date(o, "modified", modified);
    date(o, "lastOpened", lastOpened);
    date(o, "lastUsedInside", lastUsedInside);
    o.addIfPresent("owner", owner).addIfPresent("access", access);
    o.add("isLocked", isLocked).add("isProtected", isProtected);
    o.addIfPresent("protectionReason", protectionReason);
    // Written only when set, so sheets stored before it read the same.
    if (protectedByBrackwyn) o.add("protectedByBrackwyn", true);
    if (protection) o.add("protection", RawNames::nameOf(protectionNames, *protection));
    o.add("isHidden", isHidden).add("label", rawValue(label)).add("categories", Json::arrayOf(categories));
    o.addIfPresent("category", category).addIfPresent("labelReason", labelReason);
    o.add("insideCategories", Json::arrayOf(insideCategories));
    if (ownerApp) o.add("ownerApp", ownerApp->toJson());
    o.add("largestChildren", Json::arrayOf(largestChildren));
    o.add("smallerItemsCount", smallerItemsCount).add("smallerItemsBytes", smallerItemsBytes);
    o.add("projectMarkers", Json::arrayOf(projectMarkers));
    o.addIfPresent("whereFromDomain", whereFromDomain);
    // A list that is present but empty is still written, which keeps it apart from an absent one
    // on reading. The plain lists above, such as categories, have no absent state and are always
    // written.
    if (madeOf) o.add("madeOf", Json::arrayOf(*madeOf));
    if (biggestFiles) o.add("biggestFiles", Json::arrayOf(*biggestFiles));
    o.addIfPresent("contentsPartial", contentsPartial);
    if (scan) o.add("scan", scan->toJson());
    o.add("inScan", inScan);
    o.addIfPresent("isMissing", isMissing);
    return o;
}

Json::Decoded<ItemFacts> ItemFacts::fromJson(const Json::Value& value)
{
    // No read is checked on its own. The sheet is filled field by field, and finish at the end
    // turns it into the decoded result, so a new field needs its read before that call.
    Json::FieldReader r(value, "ItemFacts");
    ItemFacts f;
    f.path = r.string("path");
    f.name = r.string("name");
    f.kind = r.enumeration<AgentSubject::Kind>("kind", agentSubjectKind);
    f.typeDescription = r.optionalString("typeDescription");
    f.sizeOnDisk = r.int64("sizeOnDisk");
    f.shareOfParent = r.optionalReal("shareOfParent");
    f.shareOfDisk = r.optionalReal("shareOfDisk");
    f.fileCount = r.optionalInt64("fileCount");
    f.folderCount = r.optionalInt64("folderCount");
    f.created = r.optionalDate("created");
    f.modified = r.optionalDate("modified");
    f.lastOpened = r.optionalDate("lastOpened");
    f.lastUsedInside = r.optionalDate("lastUsedInside");
    f.owner = r.optionalString("owner");
    f.access = r.optionalString("access");
    f.isLocked = r.boolean("isLocked");
    f.isProtected = r.boolean("isProtected");
    f.protectionReason = r.optionalString("protectionReason");
    f.protectedByBrackwyn = r.optionalBoolean("protectedByBrackwyn").value_or(false);
    // The first read merely tests whether the key is there; the second turns its name into a kind.
    // Without the key the kind follows from the two flags, which must therefore be read before
    // this point: isProtected true with protectedByBrackwyn missing gives systemProtected, and
    // isProtected false leaves protection absent.
    if (r.optionalString("protection"))
        f.protection = r.parsed<SafetyVerdict::Kind>("protection", protectionKind);
    else if (f.isProtected)
        f.protection =
            f.protectedByBrackwyn ? SafetyVerdict::Kind::brackwynProtected : SafetyVerdict::Kind::systemProtected;
    f.isHidden = r.boolean("isHidden");
    f.label = r.enumeration<SafetyLabel>("label", safetyLabel);
    f.categories = r.strings("categories");
    f.category = r.optionalString("category");
    f.labelReason = r.optionalString("labelReason");
    f.insideCategories = r.list<CategoryShare>("insideCategories", CategoryShare::fromJson);
    f.ownerApp = r.optionalRecord<OwnerApp>("ownerApp", OwnerApp::fromJson);
    f.largestChildren = r.list<ChildFact>("largestChildren", ChildFact::fromJson);
    f.smallerItemsCount = r.int64("smallerItemsCount");
    f.smallerItemsBytes = r.int64("smallerItemsBytes");
    f.projectMarkers = r.strings("projectMarkers");
    f.whereFromDomain = r.optionalString("whereFromDomain");
    f.madeOf = r.optionalList<KindShare>("madeOf", KindShare::fromJson);
    f.biggestFiles = r.optionalList<ChildFact>("biggestFiles", ChildFact::fromJson);
    f.contentsPartial = r.optionalBoolean("contentsPartial");
    f.scan = r.optionalRecord<ScanReference>("scan", ScanReference::fromJson);
    f.inScan = r.boolean("inScan");
    f.isMissing = r.optionalBoolean("isMissing");
    return r.finish(std::move(f));
}

// ---------------------------------------------------------------------------
// Path, percent and date texts

bool ItemFacts::isInPersonalFolder() const
{
    return isInPersonalFolder(path, platform::PersonalFolders::runningUserFolders());
}

bool ItemFacts::isInPersonalFolder(std::string_view path, const std::vector<std::string>& personalFolders)
{
    // Both sides are lowered the same way, so "/Users/x/documents/a" is found under
    // "/Users/x/Documents".
    const std::string lowered = lowercasedText(path);
    for (const std::string& folder : personalFolders) {
        const std::string f = lowercasedText(folder);
        if (lowered == f) return true;
        // The character after the folder's name has to be a slash, or "/x/Documents2" would count
        // as lying in "/x/Documents". The size test comes first so that the index stays inside the
        // text. Folders are expected without a trailing slash, because the slash is looked for
        // right behind them.
        if (lowered.size() > f.size() && lowered.starts_with(f) && lowered[f.size()] == '/') return true;
    }
    return false;
}

std::string ItemFacts::abbreviatePath(std::string_view path) { return abbreviatePath(path, agentHomeFolder()); }

std::string ItemFacts::abbreviatePath(std::string_view path, std::string_view home)
{
    // Compared exactly, letter case included, unlike the personal folder test. With the home
    // "/Users/x", "/Users/x/Movies" becomes "~/Movies", while "/Users/xy" stays as it is because
    // no slash follows the home part.
    if (path == home) return "~";
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

std::string ItemFacts::shortenedPath(std::string_view path)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Empty pieces from a leading, trailing or doubled slash are dropped, so they do not count as
    // components. After the last piece start becomes size + 1, which ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    // "/a/b/c" has three pieces and is returned untouched; "/a/b/c/d" has four and becomes the
    // ellipsis followed by "/b/c/d".
    if (pieces.size() < 4) return std::string(path);
    std::string out = "\u2026/";
    out.append(pieces[pieces.size() - 3]).append("/").append(pieces[pieces.size() - 2]).append("/").append(pieces.back());
    return out;
}

std::string ItemFacts::percentText(double share)
{
    // The share is a fraction of one, not a percentage: 0.1234 gives "12.3%", and 0.001 is the
    // first value written out, as "0.1%". Zero and negative shares end here too.
    if (share < 0.001) return "<0.1%";
    // Fixed notation with one digit in the "C" form, whatever the locale.
    char buffer[400];
    // The largest double has 309 digits before the point, so 400 characters hold any finite
    // result. to_chars writes no terminating zero, which is why the text is cut at r.ptr.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, share * 100, std::chars_format::fixed, 1);
    if (r.ec != std::errc()) return "<0.1%";
    return std::string(buffer, r.ptr) + "%";
}

std::string ItemFacts::relativeDate(Date date, Date now)
{
    const double seconds = Json::secondsSince1970(now) - Json::secondsSince1970(date);
    // Counts full spans of 24 hours, not calendar days: something from 20 hours ago is "today"
    // even if midnight lies between.
    const double days = std::trunc(seconds / 86400);
    // Written as a negated comparison so that a value that is not a number also lands here and
    // never reaches the integer cast below.
    if (!(days >= 1)) return "today";  // also a date in the future
    if (days == 1) return "yesterday";
    // The cap keeps the cast within the range of a 64-bit integer, where a larger double would be
    // undefined.
    const auto whole = static_cast<std::int64_t>(std::min(days, 1e15));
    // Months count as 30 days and years as 365, rounded down. The limits keep the numbers in the
    // plural: 59 gives "59 days ago", 60 "2 months ago", 729 "24 months ago" and 730 "2 years
    // ago".
    if (whole < 60) return std::to_string(whole) + " days ago";
    if (whole < 730) return std::to_string(whole / 30) + " months ago";
    return std::to_string(whole / 365) + " years ago";
}

}  // namespace brackwyn
