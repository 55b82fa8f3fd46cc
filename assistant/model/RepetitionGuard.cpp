/*
 * Finds and cuts loops in model text, and writes a rule-based answer from an item's facts for when
 * the model gives none. While an answer grows, stopReason judges the raw text; trimRepeats then
 * makes the version fit to show, first by whole sentences and then by six-word phrases. The
 * fallback side turns an item's category into a phrase that fits the sentence, and compose builds
 * the answer around it. Nothing is kept between calls, so results depend on the arguments alone.
 */
#include "assistant/model/RepetitionGuard.h"

#include "assistant/facts/AdvisorSuggestion.h"
#include "assistant/model/TextSegments.h"
#include "config/Formatting.h"
#include "model/DevBloatFilter.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <unordered_map>

namespace brackwyn {

namespace {

using namespace TextSegments;

// Words of the stop test: maximal runs of letters and numbers, lower-cased
// (an apostrophe splits a word in two).
std::vector<QString> letterRuns(QStringView text)
{
    const QString lower = text.toString().toLower();
    std::vector<QString> out;
    QString word;
    // Walks code points and not UTF-16 units, so a letter stored as a surrogate pair is judged
    // whole.
    for (const char32_t c : codePoints(lower)) {
        if (isLetterOrNumber(c)) {
            append(word, c);
        } else if (!word.isEmpty()) {
            out.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is cleared before the next word
            // starts.
            word.clear();
        }
    }
    // The last word has no separator after it to push it out.
    if (!word.isEmpty()) out.push_back(std::move(word));
    return out;
}

// Joins the six words from i on. The caller must make sure that i + 6 does not exceed the number
// of words.
QString phraseAt(const std::vector<QString>& words, std::size_t i)
{
    QString phrase = words[i];
    for (std::size_t k = i + 1; k < i + 6; ++k) phrase += u' ' + words[k];
    return phrase;
}

bool endsWithStop(QStringView text)
{
    if (text.isEmpty()) return false;
    const QChar last = text.back();
    return last == u'.' || last == u'!' || last == u'?';
}

// Cuts the text before the second occurrence of a six-word phrase, if the two occurrences do not
// overlap. The comparison ignores case, while the cut is made in the original text. Without such a
// repeat the text comes back unchanged.
QString cutRepeatedPhrase(const QString& text)
{
    const auto spans = words(text);
    // Two phrases of six words side by side need at least 12 words.
    if (spans.size() < 12) return text;
    std::vector<QString> lower;
    std::vector<std::size_t> hashes;
    lower.reserve(spans.size());
    hashes.reserve(spans.size());
    for (const auto& w : spans) {
        lower.push_back(QStringView(text).mid(w.start, w.length).toString().toLower());
        hashes.push_back(qHash(lower.back()));
    }
    // Six-word phrases by where they start, compared word by word: the
    // streamed answer is checked on every piece, and joining each phrase
    // into a string of its own cost more than the rest of the check.
    const auto phraseHash = [&hashes](std::size_t i) {
        // The running value is multiplied before each word is mixed in, so the same words in
        // another order give another hash. Overflow just wraps, as the type is unsigned.
        std::size_t h = 0;
        for (std::size_t k = i; k < i + 6; ++k) h = h * 1000003u ^ hashes[k];
        return h;
    };
    const auto samePhrase = [&lower](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < 6; ++k)
            if (lower[a + k] != lower[b + k]) return false;
        return true;
    };
    // Maps a phrase's hash to the starts of the phrases that have it. Different phrases can share
    // a hash, so each start in the list is compared by its words.
    std::unordered_map<std::size_t, std::vector<std::size_t>> first;
    first.reserve(lower.size());
    for (std::size_t i = 0; i + 6 <= lower.size(); ++i) {
        std::vector<std::size_t>& starts = first[phraseHash(i)];
        const auto found = std::find_if(starts.begin(), starts.end(), [&](std::size_t j) { return samePhrase(j, i); });
        if (found == starts.end()) {
            // Only the first start of each phrase is stored; later occurrences are measured from
            // it.
            starts.push_back(i);
            continue;
        }
        // A distance of 5 or less means the phrases overlap. With "very" written 12 times, starts
        // 1 to 5 match start 0 and are skipped; start 6 is far enough, so the text is cut there
        // and six words remain.
        if (i - *found <= 5) continue;
        QString piece = QStringView(text).first(spans[i].start).toString().trimmed();
        if (piece.isEmpty()) return text;
        // The cut can fall in the middle of a sentence, so the piece is closed with a full stop.
        if (!endsWithStop(piece)) piece += u'.';
        return piece;
    }
    return text;
}

// Keeps the first occurrence of each sentence, in order, as long as the total fits the character
// budget, and then removes phrase loops from what is left.
QString trimRepeats(const QString& text)
{
    QSet<QString> seen;
    QStringList kept;
    qsizetype running = 0;
    for (const QStringView raw : sentences(text)) {
        const QString sentence = raw.toString().trimmed();
        const QString key = normalizedKey(sentence);
        // A repeat is dropped wherever it stands, not only right after its original. Sentences
        // whose key is empty are dropped as well.
        if (key.isEmpty() || seen.contains(key)) continue;
        const qsizetype length = characterCount(sentence);
        // The first sentence is kept even if it alone is over the budget, so the result is not
        // empty. Later the loop ends instead of skipping ahead, which would join sentences across
        // a gap.
        if (!kept.isEmpty() && running + length > static_cast<qsizetype>(RepetitionGuard::maxCharacters)) break;
        seen.insert(key);
        kept.push_back(sentence);
        // The extra 1 is the space that joins the next sentence. After a first sentence of 40
        // characters the count is 41, and one of 30 is tested as 71, the exact length of both
        // joined.
        running += length + 1;
    }
    // Nothing is kept only if no sentence had a usable key; the start of the raw text then stands
    // in.
    const QString joined = kept.isEmpty()
        ? characterPrefix(text, static_cast<qsizetype>(RepetitionGuard::maxCharacters)).toString().trimmed()
        : kept.join(u' ');
    // Catches loops the sentence test cannot see, such as a phrase repeated inside one long
    // sentence.
    return cutRepeatedPhrase(joined);
}

}  // namespace

std::string RepetitionGuard::normalizedKey(std::string_view text)
{
    return toStd(TextSegments::normalizedKey(toQString(text)));
}

// Looks for a six-word phrase that occurs three times; overlapping occurrences count too. This is
// stricter than the cut, which acts on the second occurrence, so a phrase said twice gets trimmed
// but does not stop the model.
bool RepetitionGuard::isRepeating(std::string_view text)
{
    const auto words = letterRuns(toQString(text));
    // Short texts are not judged at all: "very" 23 times gives false, while 24 times gives true at
    // the third start.
    if (words.size() < 24) return false;
    QHash<QString, int> counts;
    for (std::size_t i = 0; i + 6 <= words.size(); ++i)
        if (++counts[phraseAt(words, i)] == 3) return true;
    return false;
}

bool RepetitionGuard::shouldStop(std::string_view text) { return stopReason(text).has_value(); }

// Names the reason to stop a growing answer, or nothing if it may go on. Repeats are tested before
// length, so a text that loops and is also too long is reported as repeating.
std::optional<RepetitionGuard::Stop> RepetitionGuard::stopReason(std::string_view text)
{
    // Kept in a variable because the sentences are views into it.
    const QString q = toQString(text);
    QSet<QString> keys;
    for (const QStringView sentence : sentences(q)) {
        const QString key = TextSegments::normalizedKey(sentence);
        // Very short sentences, such as a second "Yes.", may come back in a normal answer and do
        // not count as a loop.
        if (characterCount(key) < 12) continue;
        if (keys.contains(key)) return Stop::repeating;
        keys.insert(key);
    }
    if (isRepeating(text)) return Stop::repeating;
    // A text of exactly the maximum length may still go on; one character more stops it.
    if (characterCount(q) > static_cast<qsizetype>(maxCharacters)) return Stop::overBudget;
    return std::nullopt;
}

std::string RepetitionGuard::cutRepeatedPhrase(std::string_view text)
{
    const QString q = toQString(text);
    // The namespace is needed: inside the class the bare name would find this method and not the
    // helper above.
    return toStd(brackwyn::cutRepeatedPhrase(q));
}

std::string RepetitionGuard::trimRepeats(std::string_view text)
{
    if (text.empty()) return {};
    return toStd(brackwyn::trimRepeats(toQString(text)));
}

std::string FallbackAnswer::note()
{
    return "The local model server couldn't finish this answer, " + std::string(summaryClause);
}

std::string FallbackAnswer::withoutModelNote()
{
    return "No local model server is answering, " + std::string(summaryClause);
}

// Recognizes a fallback by the clause that both notes end with. The start of a note can be
// reworded freely, but the clause must stay last, or such answers are no longer found.
bool FallbackAnswer::isFallback(const AdvisorAnswer& answer)
{
    return std::any_of(answer.validatorNotes.begin(), answer.validatorNotes.end(),
                       [](const std::string& note) { return note.ends_with(summaryClause); });
}

namespace {

// What an item of a highlight category is, as a noun phrase with its
// article (or none, for a mass noun): for a folder, then for a file.
struct CategoryPhrase {
    DevBloatFilter filter;
    const char* folder;
    const char* file;
};

// Rows are found by the title of their filter. The wording matters to the code as well: kindPhrase
// takes a phrase beginning with "in " or "part of " as a relation, which changes the sentence
// built around it.
constexpr CategoryPhrase categoryPhrases[] = {
    {DevBloatFilter::nodeJS, "a Node.js dependencies folder", "a Node.js package file"},
    {DevBloatFilter::xcode, "Xcode build data", "an Xcode build file"},
    {DevBloatFilter::xcodeArchives, "an Xcode archive", "part of an Xcode archive"},
    {DevBloatFilter::simulators, "simulator data", "a simulator file"},
    {DevBloatFilter::buildArtifacts, "a build output folder", "a build output file"},
    {DevBloatFilter::gradle, "a Gradle cache", "a Gradle cache file"},
    {DevBloatFilter::android, "Android SDK or emulator data", "an Android SDK or emulator file"},
    {DevBloatFilter::appleDependencies, "a package dependencies folder", "a package dependency file"},
    {DevBloatFilter::python, "a Python cache or environment", "a Python cache file"},
    {DevBloatFilter::pythonInstalls, "a Python installation", "part of a Python installation"},
    {DevBloatFilter::rustGo, "a Rust or Go cache", "a Rust or Go cache file"},
    {DevBloatFilter::javaMaven, "a Java or PHP package cache", "a Java or PHP package file"},
    {DevBloatFilter::docker, "Docker data", "a Docker data file"},
    {DevBloatFilter::aiModels, "a folder of AI models", "an AI model file"},
    {DevBloatFilter::editors, "editor or IDE data", "an editor or IDE file"},
    {DevBloatFilter::browserCaches, "a browser cache", "a browser cache file"},
    {DevBloatFilter::appCaches, "an app cache", "an app cache file"},
    {DevBloatFilter::logs, "a folder of logs and reports", "a log or crash report"},
    {DevBloatFilter::trash, "in the Trash", "in the Trash"},
    {DevBloatFilter::videos, "a folder of videos", "a video"},
    {DevBloatFilter::musicAudio, "a folder of music and audio", "an audio file"},
    {DevBloatFilter::photos, "a folder of large photos", "a large photo"},
    {DevBloatFilter::photosLibrary, "a photo library", "part of a photo library"},
    {DevBloatFilter::musicTVLibraries, "a music, TV or podcast library", "a music, TV or podcast file"},
    {DevBloatFilter::creativeProjects, "a video or audio project", "a video or audio project file"},
    {DevBloatFilter::soundLibraries, "a sound library", "a sound library file"},
    {DevBloatFilter::screenshots, "a folder of screenshots", "a screenshot or screen recording"},
    {DevBloatFilter::meetingRecordings, "a folder of meeting recordings", "a meeting recording"},
    {DevBloatFilter::downloads, "a downloads folder", "a download"},
    {DevBloatFilter::diskImages, "a folder of installers and disk images", "an installer or disk image"},
    {DevBloatFilter::archives, "a folder of archives", "a compressed archive"},
    {DevBloatFilter::pdfs, "a folder of PDFs", "a PDF document"},
    {DevBloatFilter::officeDocuments, "a folder of office documents", "an office document"},
    {DevBloatFilter::ebooks, "a folder of eBooks and comics", "an eBook or comic"},
    {DevBloatFilter::icloudDrive, "a cloud drive folder", "a cloud drive file"},
    {DevBloatFilter::largeFiles, "a folder of large files", "a large file"},
    {DevBloatFilter::oldLargeFiles, "a folder of old large files", "an old large file"},
    {DevBloatFilter::iosBackups, "an iPhone or iPad backup", "part of an iPhone or iPad backup"},
    {DevBloatFilter::iosFiles, "iPhone or iPad software", "an iPhone or iPad software file"},
    {DevBloatFilter::virtualMachines, "a virtual machine folder", "a virtual machine disk"},
    {DevBloatFilter::mail, "a mail folder", "a mail file"},
    {DevBloatFilter::messages, "a folder of message attachments", "a message attachment"},
    {DevBloatFilter::chatMedia, "chat app data", "a chat app file"},
    {DevBloatFilter::games, "a games folder", "a game file"},
};
// Compares counts, so a new category without a row stops the build. Keep one row for each filter.
static_assert(std::size(categoryPhrases) == devBloatFilterCount, "every highlight category has its phrase");

// A phrase naming no single thing takes no article: one that ends in a
// mass noun ("System data", "Build output") or a plural ("Temporary system
// files"), unless a single thing holds it ("Folder of videos").
bool takesNoArticle(QString phrase)
{
    // A remark in brackets at the end is ignored, so that the last word of the phrase proper
    // decides.
    if (const qsizetype open = phrase.indexOf(QStringLiteral(" (")); open > 0) phrase = phrase.left(open);
    if (phrase.contains(QStringLiteral(" of "))) return false;
    const QString last = phrase.section(u' ', -1).toLower();
    static const QSet<QString> massNouns = {QStringLiteral("data"), QStringLiteral("output"),
                                            QStringLiteral("history"), QStringLiteral("software")};
    // An ending in "s" counts as a plural, one in "ss" does not: "files" takes no article,
    // "address" does.
    return massNouns.contains(last) || (last.size() > 2 && last.endsWith(u's') && !last.endsWith(QStringLiteral("ss")));
}

// Names that keep their capital inside a sentence.
bool isProperName(const QString& word)
{
    static const QSet<QString> names = {QStringLiteral("Python"), QStringLiteral("Xcode"),  QStringLiteral("Gradle"),
                                        QStringLiteral("CocoaPods"), QStringLiteral("Git"),  QStringLiteral("Homebrew"),
                                        QStringLiteral("Docker"),   QStringLiteral("Android"), QStringLiteral("Flatpak")};
    return names.contains(word);
}

// "a" or "an" before a phrase, by how its first word sounds: a vowel, or
// an abbreviation whose first letter is said with one ("an MP4 file").
QString article(const QString& phrase)
{
    const QString first = phrase.section(u' ', 0, 0);
    if (first.isEmpty()) return QStringLiteral("a");
    // Two capitals at the start mark an abbreviation that is spelled out when read.
    const bool abbreviation = first.size() >= 2 && first.at(0).isUpper() && first.at(1).isUpper();
    const QChar c = first.at(0).toLower();
    // These are the letters whose names begin with a vowel sound. "MP4" gives "an" and "PDF" gives
    // "a"; "U" is left out because its name begins like "you".
    if (abbreviation) return QStringLiteral("aefhilmnorsx").contains(c) ? QStringLiteral("an") : QStringLiteral("a");
    return QStringLiteral("aeiou").contains(c) ? QStringLiteral("an") : QStringLiteral("a");
}

}  // namespace

// Finds the words for what an item is, from the most specific source to the least: a mount that
// protects it, then the phrase table, then the category text itself made to fit a sentence. The
// flag in the result is true if the phrase tells a relation or state and not a kind.
FallbackAnswer::KindPhrase FallbackAnswer::kindPhrase(const ItemFacts& facts)
{
    // A symlink is worded as a file, whatever it points to.
    const bool isFile = facts.kind == AgentSubject::Kind::file || facts.kind == AgentSubject::Kind::symlink;
    // A mount keeps the person's own item: said in the badge's sense.
    if (facts.isProtected && facts.protection == SafetyVerdict::Kind::diskInUse)
        return {"kept while its disk is in use", true};
    if (facts.isProtected && facts.protection == SafetyVerdict::Kind::volumeMounted)
        return {"kept while a volume is mounted there", true};
    // The item's own category wins over the first of its list; with neither, the text is empty and
    // ends up as "an item" below.
    const std::string category = facts.category           ? *facts.category
                                 : !facts.categories.empty() ? facts.categories.front()
                                                             : std::string();
    for (const CategoryPhrase& phrase : categoryPhrases) {
        // The category arrives as display text, so it is compared with the filter's title and must
        // match exactly.
        if (title(phrase.filter) != category) continue;
        const std::string text = isFile ? phrase.file : phrase.folder;
        return {text, text.starts_with("in ") || text.starts_with("part of ")};
    }
    QString type = toQString(category).trimmed();
    if (type.isEmpty()) type = QStringLiteral("item");
    // A leading capital of an ordinary word goes; an abbreviation and a
    // name keep it.
    if (!isProperName(type.section(u' ', 0, 0))) {
        const std::u32string chars = codePoints(type);
        // Only a capital followed by a small letter is lowered: "Disk image" becomes "disk image",
        // while "PDF document" stays as it is.
        if (chars.size() >= 2 && QChar::isUpper(chars[0]) && QChar::isLower(chars[1])) {
            QString head;
            append(head, chars[0]);
            // The head can be two UTF-16 units long, so its own size says where the rest begins.
            type = head.toLower() + type.mid(head.size());
        }
    }
    const QString lowerType = type.toLower();
    // The categorizer's phrases of a relation ("Protected by the system",
    // "Part of Tool.app", "Your Home folder") name no kind: they take no
    // article; nor does the Trash.
    if (lowerType.startsWith(u"protected by ") || lowerType.startsWith(u"part of ") || lowerType.startsWith(u"your "))
        return {toStd(type), true};
    if (lowerType == u"trash") return {"the Trash", true};
    if (takesNoArticle(type)) return {toStd(type), false};
    // What is left names a single thing: "disk image" becomes "a disk image".
    return {toStd(article(type) + u' ' + type), false};
}

// Writes the answer from facts alone, one sentence for each fact that is known, and sets the other
// fields from the rules' suggestion and the item's protection.
AdvisorAnswer FallbackAnswer::compose(const ItemFacts& facts, Date now)
{
    using Action = AdvisorAnswer::Action;
    const KindPhrase kind = kindPhrase(facts);
    const std::string sizeText = ByteFormatter::format(facts.sizeOnDisk);

    // A relation needs a second verb: "is part of an Xcode archive and uses" reads well, as does
    // "is a video using", but not the other way round.
    std::string answer = kind.isRelation ? facts.name + " is " + kind.phrase + " and uses " + sizeText + "."
                                         : facts.name + " is " + kind.phrase + " using " + sizeText + ".";
    if (facts.ownerApp && facts.ownerApp->name)
        answer += " It belongs to " + *facts.ownerApp->name +
                  (facts.ownerApp->running ? ", which is running right now" : "") + ".";
    // The first child is named as the biggest, so the list has to arrive with the largest in
    // front.
    if (!facts.largestChildren.empty() && facts.kind != AgentSubject::Kind::file)
        answer += " The biggest thing inside is " + facts.largestChildren.front().name + " at " +
                  ByteFormatter::format(facts.largestChildren.front().size) + ".";
    const auto suggestion = AdvisorSuggestion::suggest(facts, now);
    if (suggestion) answer += " Brackwyn's rules say: " + suggestion->reason + ".";

    AdvisorAnswer a;
    // The rules' verdict comes first. Without one, an item known to be missing gives notSure, and
    // the rest are left for the person to look at.
    a.verdict = suggestion ? suggestion->verdict
                : facts.isMissing == true ? AdvisorAnswer::Verdict::notSure
                                          : AdvisorAnswer::Verdict::reviewFirst;
    a.answer = std::move(answer);
    // Left unset for a protected item, for which removal is not offered.
    if (!facts.isProtected) a.ifRemoved = "It goes to the Trash first, so you can put it back if you change your mind.";
    // Nothing moves a protected item, so nothing comes back from anywhere.
    a.recoverability = facts.isProtected                 ? AdvisorAnswer::Recoverability::unknown
                       : facts.label == SafetyLabel::safe ? AdvisorAnswer::Recoverability::rebuiltAutomatically
                                                          : AdvisorAnswer::Recoverability::inTrashOnly;
    // A protected item can only be shown in the file manager; the collector is offered for the
    // others.
    a.actions = facts.isProtected ? std::vector<Action>{Action::revealInFinder}
                                  : std::vector<Action>{Action::addToCollector, Action::revealInFinder};
    a.confidence = AdvisorAnswer::Confidence::medium;
    // This note is what isFallback later recognizes the answer by.
    a.validatorNotes = {note()};
    return a;
}

}  // namespace brackwyn
