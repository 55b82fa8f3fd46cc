#include "assistant/model/RepetitionGuard.h"

#include "assistant/facts/AdvisorSuggestion.h"
#include "assistant/model/TextSegments.h"
#include "config/Formatting.h"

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
    for (const char32_t c : codePoints(lower)) {
        if (isLetterOrNumber(c)) {
            append(word, c);
        } else if (!word.isEmpty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.isEmpty()) out.push_back(std::move(word));
    return out;
}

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

QString cutRepeatedPhrase(const QString& text)
{
    const auto spans = words(text);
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
        std::size_t h = 0;
        for (std::size_t k = i; k < i + 6; ++k) h = h * 1000003u ^ hashes[k];
        return h;
    };
    const auto samePhrase = [&lower](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < 6; ++k)
            if (lower[a + k] != lower[b + k]) return false;
        return true;
    };
    std::unordered_map<std::size_t, std::vector<std::size_t>> first;
    first.reserve(lower.size());
    for (std::size_t i = 0; i + 6 <= lower.size(); ++i) {
        std::vector<std::size_t>& starts = first[phraseHash(i)];
        const auto found = std::find_if(starts.begin(), starts.end(), [&](std::size_t j) { return samePhrase(j, i); });
        if (found == starts.end()) {
            starts.push_back(i);
            continue;
        }
        if (i - *found <= 5) continue;
        QString piece = QStringView(text).first(spans[i].start).toString().trimmed();
        if (piece.isEmpty()) return text;
        if (!endsWithStop(piece)) piece += u'.';
        return piece;
    }
    return text;
}

QString trimRepeats(const QString& text)
{
    QSet<QString> seen;
    QStringList kept;
    qsizetype running = 0;
    for (const QStringView raw : sentences(text)) {
        const QString sentence = raw.toString().trimmed();
        const QString key = normalizedKey(sentence);
        if (key.isEmpty() || seen.contains(key)) continue;
        const qsizetype length = characterCount(sentence);
        if (!kept.isEmpty() && running + length > static_cast<qsizetype>(RepetitionGuard::maxCharacters)) break;
        seen.insert(key);
        kept.push_back(sentence);
        running += length + 1;
    }
    const QString joined = kept.isEmpty()
        ? characterPrefix(text, static_cast<qsizetype>(RepetitionGuard::maxCharacters)).toString().trimmed()
        : kept.join(u' ');
    return cutRepeatedPhrase(joined);
}

}  // namespace

std::string RepetitionGuard::normalizedKey(std::string_view text)
{
    return toStd(TextSegments::normalizedKey(toQString(text)));
}

bool RepetitionGuard::isRepeating(std::string_view text)
{
    const auto words = letterRuns(toQString(text));
    if (words.size() < 24) return false;
    QHash<QString, int> counts;
    for (std::size_t i = 0; i + 6 <= words.size(); ++i)
        if (++counts[phraseAt(words, i)] == 3) return true;
    return false;
}

bool RepetitionGuard::shouldStop(std::string_view text) { return stopReason(text).has_value(); }

std::optional<RepetitionGuard::Stop> RepetitionGuard::stopReason(std::string_view text)
{
    const QString q = toQString(text);
    QSet<QString> keys;
    for (const QStringView sentence : sentences(q)) {
        const QString key = TextSegments::normalizedKey(sentence);
        if (characterCount(key) < 12) continue;
        if (keys.contains(key)) return Stop::repeating;
        keys.insert(key);
    }
    if (isRepeating(text)) return Stop::repeating;
    if (characterCount(q) > static_cast<qsizetype>(maxCharacters)) return Stop::overBudget;
    return std::nullopt;
}

std::string RepetitionGuard::cutRepeatedPhrase(std::string_view text)
{
    const QString q = toQString(text);
    return toStd(brackwyn::cutRepeatedPhrase(q));
}

std::string RepetitionGuard::trimRepeats(std::string_view text)
{
    if (text.empty()) return {};
    return toStd(brackwyn::trimRepeats(toQString(text)));
}

std::string FallbackAnswer::note()
{
    return "The on-device model couldn't finish this answer, so this is Brackwyn's own summary from its scan and "
           "rules.";
}

std::string FallbackAnswer::withoutModelNote()
{
    return "No on-device model is available, so this is Brackwyn's own summary from its scan and rules.";
}

bool FallbackAnswer::isFallback(const AdvisorAnswer& answer)
{
    const std::string markers[] = {note(), withoutModelNote()};
    return std::find_first_of(answer.validatorNotes.begin(), answer.validatorNotes.end(), std::begin(markers),
                              std::end(markers)) != answer.validatorNotes.end();
}

AdvisorAnswer FallbackAnswer::compose(const ItemFacts& facts, Date now)
{
    using Action = AdvisorAnswer::Action;
    QString type = facts.category   ? toQString(*facts.category)
                   : !facts.categories.empty() ? toQString(facts.categories.front())
                                               : QStringLiteral("item");
    if (type.isEmpty()) type = QStringLiteral("item");
    // A leading capital of an ordinary word goes; an abbreviation keeps it.
    {
        const std::u32string chars = codePoints(type);
        if (chars.size() >= 2 && QChar::isUpper(chars[0]) && QChar::isLower(chars[1])) {
            QString head;
            append(head, chars[0]);
            type = head.toLower() + type.mid(head.size());
        }
    }
    const QString lowerType = type.toLower();
    const bool vowel = !lowerType.isEmpty() && QStringLiteral("aeiou").contains(lowerType.front());
    const std::string sizeText = ByteFormatter::format(facts.sizeOnDisk);
    // The categorizer's phrases of a relation ("Protected by the system",
    // "Part of Tool.app", "Your Home folder") name no kind: they take no
    // article.
    const bool relation = lowerType.startsWith(u"protected by ") || lowerType.startsWith(u"part of ") ||
                          lowerType.startsWith(u"your ");

    std::string answer = relation ? facts.name + " is " + toStd(type) + " and uses " + sizeText + "."
                                  : facts.name + " is " + (vowel ? "an" : "a") + " " + toStd(type) + " using " +
                                        sizeText + ".";
    if (facts.ownerApp && facts.ownerApp->name)
        answer += " It belongs to " + *facts.ownerApp->name +
                  (facts.ownerApp->running ? ", which is running right now" : "") + ".";
    if (!facts.largestChildren.empty() && facts.kind != AgentSubject::Kind::file)
        answer += " The biggest thing inside is " + facts.largestChildren.front().name + " at " +
                  ByteFormatter::format(facts.largestChildren.front().size) + ".";
    const auto suggestion = AdvisorSuggestion::suggest(facts, now);
    if (suggestion) answer += " Brackwyn's rules say: " + suggestion->reason + ".";

    AdvisorAnswer a;
    a.verdict = suggestion ? suggestion->verdict
                : facts.isMissing == true ? AdvisorAnswer::Verdict::notSure
                                          : AdvisorAnswer::Verdict::reviewFirst;
    a.answer = std::move(answer);
    if (!facts.isProtected) a.ifRemoved = "It goes to the Trash first, so you can put it back if you change your mind.";
    // Nothing moves a protected item, so nothing comes back from anywhere.
    a.recoverability = facts.isProtected                 ? AdvisorAnswer::Recoverability::unknown
                       : facts.label == SafetyLabel::safe ? AdvisorAnswer::Recoverability::rebuiltAutomatically
                                                          : AdvisorAnswer::Recoverability::inTrashOnly;
    a.actions = facts.isProtected ? std::vector<Action>{Action::revealInFinder}
                                  : std::vector<Action>{Action::addToCollector, Action::revealInFinder};
    a.confidence = AdvisorAnswer::Confidence::medium;
    a.validatorNotes = {note()};
    return a;
}

}  // namespace brackwyn
