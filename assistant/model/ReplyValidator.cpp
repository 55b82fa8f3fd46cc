/*
 * Brings an answer a model wrote into line with what the scan measured and what the item's facts
 * allow. Each text loses commands, repeated sentences and unmeasured sizes; then the verdict, the
 * recoverability, the actions and the follow-up question are corrected in that order, because each
 * of these steps builds on the ones before. One list of notes is handed through the steps of a
 * validation and becomes the validator notes of the result. A growing text goes through the same
 * text checks, after its unfinished end has been held back.
 */
#include "assistant/model/ReplyValidator.h"

#include "assistant/facts/AdvisorSuggestion.h"
#include "assistant/model/RepetitionGuard.h"
#include "assistant/model/TextSegments.h"
#include "config/Formatting.h"
#include "platform/NumberText.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace brackwyn::ReplyValidator {

namespace {

using namespace TextSegments;
using Action = AdvisorAnswer::Action;
using Verdict = AdvisorAnswer::Verdict;

constexpr std::string_view kTerminalNote = "Removed a Terminal command: use Brackwyn's Trash-first cleanup instead.";
constexpr std::string_view kSizeNote = "Removed figures the scan doesn't show: Brackwyn only quotes sizes it measured.";
constexpr std::string_view kPersonalNote = "Changed to Review first: this can hold personal files, so check it before removing.";

// Compiled on every call, as the rest of the validator keeps nothing
// between calls; Unicode \b and \d, case ignored.
QRegularExpression expression(const char* pattern)
{
    // The patterns are plain ASCII. Characters such as the no-break space are written as \x{00A0}
    // and resolved by the regex engine, and a pattern that must match lower case alone turns the
    // option off again with (?-i).
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption |
                                                                QRegularExpression::UseUnicodePropertiesOption);
}

// Either the flag or the label is enough. The action filter looks at the flag alone, so for an
// item protected by its label only, validate is what takes addToCollector away.
bool isProtected(const ItemFacts& facts)
{
    return facts.isProtected || facts.label == SafetyLabel::protected_;
}

// Why a protected item was marked so, in the words of the verdict that
// keeps it.
std::string protectedNote(const ItemFacts& facts)
{
    // The two passing reasons, a disk in use and a mounted volume, are tested before the general
    // one, so an item that also has protectedByBrackwyn set gets the narrower explanation.
    if (facts.isProtected && facts.protection == SafetyVerdict::Kind::diskInUse)
        return "Marked Protected: Brackwyn keeps this item while its disk is in use, so it isn't offered for removal.";
    if (facts.isProtected && facts.protection == SafetyVerdict::Kind::volumeMounted)
        return "Marked Protected: Brackwyn keeps this folder while a volume is mounted there, so it isn't offered "
               "for removal.";
    if (facts.isProtected && facts.protectedByBrackwyn)
        return "Marked Protected: Brackwyn's own safety rules keep this item, so Brackwyn never offers it for removal.";
    return "Marked Protected: the system protects this item, so Brackwyn never offers it for removal.";
}

// Several texts of one answer share a list of notes, so a command in the answer and another in a
// reason would otherwise leave the same note twice. Notes count as equal only when their text is
// identical.
void appendOnce(std::vector<std::string>& notes, std::string_view note)
{
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.emplace_back(note);
}

void removeAll(std::vector<Action>& actions, Action action)
{
    std::erase(actions, action);
}

bool holds(const std::vector<Action>& actions, Action action)
{
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// The verdict table; `suggestion` was taken once for the whole run.
Verdict correctedVerdict(Verdict verdict, const ItemFacts& facts, const std::optional<AdvisorSuggestion>& suggestion,
                         std::vector<std::string>& notes)
{
    // Only safeToRemove and partlySafe are questioned; the other verdicts pass unchanged, among
    // them the protected_ that validate may just have set. The first test that applies decides and
    // leaves one note. An unlabelled item outside personal folders that the model called
    // safeToRemove becomes reviewFirst, unless the suggestion says partlySafe, which is asked
    // first.
    if (verdict == Verdict::safeToRemove) {
        if (suggestion && suggestion->verdict == Verdict::partlySafe) {
            notes.emplace_back("Changed to Some can go: only the parts Brackwyn's rules cover come back by themselves.");
            return Verdict::partlySafe;
        }
        if (facts.isInPersonalFolder()) {
            notes.emplace_back(kPersonalNote);
            return Verdict::reviewFirst;
        }
        if (facts.label == SafetyLabel::unlabelled) {
            notes.emplace_back("Changed to Review first: no Brackwyn rule confirms this is rebuilt automatically.");
            return Verdict::reviewFirst;
        }
        if (facts.label == SafetyLabel::review) {
            notes.emplace_back(kPersonalNote);
            return Verdict::reviewFirst;
        }
        // A running owner does not lower the verdict. It adds advice, and the general wording
        // stands in when the app has no name.
        if (facts.ownerApp && facts.ownerApp->running)
            notes.push_back("Quit " + facts.ownerApp->name.value_or("the app that owns it") +
                            " before removing anything here.");
        return Verdict::safeToRemove;
    }
    // A partlySafe the model chose itself needs at least one safe part behind it. The partlySafe
    // set from the suggestion above has already returned and does not come through here.
    if (verdict == Verdict::partlySafe && (!suggestion || suggestion->safeParts.empty())) {
        notes.emplace_back("Changed to Review first: Brackwyn found no parts inside that come back by themselves.");
        return Verdict::reviewFirst;
    }
    return verdict;
}

// Drops what the item cannot carry and keeps the order of the rest. isMissing may be unset, and
// comparing it with true means that an unknown state drops nothing. The rules that follow from the
// verdict and from staging are applied later, in validate.
std::vector<Action> filtered(const std::vector<Action>& actions, const ItemFacts& facts,
                             const std::optional<AdvisorSuggestion>& suggestion)
{
    std::vector<Action> out;
    for (const Action a : actions) {
        bool drop = false;
        switch (a) {
        case Action::addToCollector: drop = facts.isProtected || !facts.inScan || facts.isMissing == true; break;
        case Action::addSafeParts: drop = !suggestion || suggestion->safeParts.empty(); break;
        case Action::revealInFinder:
        case Action::quickLook: drop = facts.isMissing == true; break;
        case Action::openOwnerApp: drop = !facts.ownerApp || !facts.ownerApp->bundleID; break;
        case Action::showLargestInside:
            drop = facts.kind == AgentSubject::Kind::file || facts.kind == AgentSubject::Kind::symlink;
            break;
        // Both pass here whatever the facts say, since they depend on the staging state, which
        // this function does not get. validate removes them and puts them back from that state.
        case Action::removeFromCollector:
        case Action::openCollector: break;
        }
        if (!drop) out.push_back(a);
    }
    return out;
}

// The measured sizes an answer may quote, in bytes; nothing of 0 or less.
// Without a sheet only the tool outputs measure.
std::vector<double> knownSizes(const ItemFacts* sheet, const std::vector<std::string>& toolOutputs)
{
    std::vector<double> known;
    // Totals over the parts labelled safe, so that an answer may add them up: safe children of 3
    // GB and 2 GB make 5 GB a measured size. Children and categories are summed apart, and no
    // total over both is accepted.
    double safeChildren = 0;
    double safeCategories = 0;
    if (sheet) {
        const ItemFacts& facts = *sheet;
        known = {static_cast<double>(facts.sizeOnDisk), static_cast<double>(facts.smallerItemsBytes)};
        for (const auto& c : facts.largestChildren) {
            known.push_back(static_cast<double>(c.size));
            if (c.label == SafetyLabel::safe) safeChildren += static_cast<double>(c.size);
        }
        if (facts.biggestFiles)
            for (const auto& c : *facts.biggestFiles) known.push_back(static_cast<double>(c.size));
        if (facts.madeOf)
            for (const auto& k : *facts.madeOf) known.push_back(static_cast<double>(k.bytes));
        for (const auto& c : facts.insideCategories) {
            known.push_back(static_cast<double>(c.bytes));
            if (c.label == SafetyLabel::safe) safeCategories += static_cast<double>(c.bytes);
        }
    }
    known.push_back(safeChildren);
    known.push_back(safeCategories);
    // Tool outputs are read by the same parser as the answer, so a figure quoted from one gives
    // the same number of bytes on both sides.
    for (const auto& output : toolOutputs)
        for (const auto& figure : sizeFigures(output)) known.push_back(figure.bytes);
    // A known size of 0 would let invented small figures through: isMeasured allows half a unit of
    // difference, so "0.4 GB" would match it. The negated test also drops a NaN.
    std::erase_if(known, [](double k) { return !(k > 0); });
    return known;
}

bool isMeasured(const SizeFigure& figure, const std::vector<double>& known)
{
    // Nothing is no invented size ("uses 0 bytes" of an empty item).
    if (figure.bytes == 0) return true;
    // The margin is 15% of the measured size or half of the unit written, whichever is larger. For
    // 4.2 GB measured, 15% is 0.63 GB, so "4 GB" passes and "5 GB" does not. For 1.3 GB, the half
    // unit of 0.5 GB is larger, so "1 GB" passes and "2 GB" fails.
    return std::any_of(known.begin(), known.end(), [&](double k) {
        return std::abs(k - figure.bytes) <= std::max(0.15 * k, 0.5 * figure.unit);
    });
}

// The sentences whose every size is measured, joined; nothing when no
// sentence had to go.
std::optional<std::string> measuredSentences(std::string_view text, const std::vector<double>& known)
{
    const QString q = toQString(text);
    QStringList kept;
    bool removed = false;
    for (const QStringView sentence : sentences(q)) {
        const auto figures = sizeFigures(toStd(sentence));
        // A sentence without figures is kept, as there is nothing in it to disprove. One
        // unmeasured figure costs the whole sentence, even next to measured ones, because cutting
        // out the number alone would leave broken wording.
        const bool keep = std::all_of(figures.begin(), figures.end(),
                                      [&](const SizeFigure& f) { return isMeasured(f, known); });
        if (keep)
            kept.push_back(trimmedBlanks(sentence).toString());
        else
            removed = true;
    }
    // An unset result and an empty string mean different things: unset is "use the text as it
    // was", with its own spacing, while an empty string is "every sentence had to go". Callers
    // need the second case to put a substitute sentence in.
    if (!removed) return std::nullopt;
    return toStd(kept.join(u' ').trimmed());
}

std::string measuredOnlySentence(const std::optional<ItemFacts>& facts)
{
    if (!facts) return "I can only go by what Brackwyn's scan measured.";
    return facts->name + " uses " + ByteFormatter::format(facts->sizeOnDisk) +
           " on disk. I can only go by what Brackwyn's scan measured.";
}

// checkedText; `sizesEmptied` tells whether the size check left nothing.
std::string checked(std::string_view text, const std::optional<ItemFacts>& facts,
                    const std::vector<std::string>& toolOutputs, std::vector<std::string>& notes, bool& sizesEmptied)
{
    // Commands go first: two sentences that differ only in their command can become equal once the
    // placeholder stands in both, and the duplicate check then drops one. Sizes come last, so they
    // are judged only in sentences that survived the trimming.
    std::string out = removeTerminalCommands(text, notes);
    out = removeDuplicateSentences(out);
    out = RepetitionGuard::trimRepeats(out);
    const std::vector<double> known = knownSizes(facts ? &*facts : nullptr, toolOutputs);
    sizesEmptied = false;
    if (auto kept = measuredSentences(out, known)) {
        appendOnce(notes, kSizeNote);
        // True only when the size check itself emptied the text. A text that came in empty has no
        // sentence to remove, so it stays false for it.
        sizesEmptied = kept->empty();
        out = std::move(*kept);
    }
    return out;
}

// The names of the commands the checks remove, for a last word that may
// still grow into one.
constexpr const char* kCommandNames[] = {"sudo", "csrutil", "rm", "find", "dd", "shred", "mkfs", "wipefs", "truncate"};

// What of a growing text is complete enough to be checked.
QString settledPart(const QString& text)
{
    // The cut only ever moves left from here, so the earliest unfinished spot decides. Without it,
    // the start of a command or half a figure would be shown and then vanish or change as the text
    // grows.
    qsizetype end = text.size();
    // An open code span, from its opening run of backticks: only a run of
    // the same length closes it.
    qsizetype open = -1;
    qsizetype openRun = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < text.size() && text[i + run] == u'`') ++run;
        // A run of another length inside an open span is part of its content. In "``a ` b" the
        // single backtick does not close the pair, so the text is cut before the pair.
        if (open < 0) {
            open = i;
            openRun = run;
        } else if (run == openRun) {
            open = -1;
        }
        i += run;
    }
    if (open >= 0) end = open;
    const QString head = text.left(end);
    // A last word that may still become one of the commands, a command
    // whose line may still grow into a removing one (its flags, find's
    // -delete, dd's of=, a redirection's file), and a figure whose unit,
    // digits or unit word may still come.
    static constexpr const char* kGrowing[] = {
        "(?-i)\\brm(?:\\s+(?:-{1,2}[\\w-]*\\s*)*)?$",
        "(?-i)\\b(?:dd|mkfs|wipefs)\\b[^\\n`]*$",
        "(?-i)\\b(?:shred|truncate)(?:\\s+(?:[-~/.$\"'][^\\n`]*)?)?$",
        "(?-i)\\bfind(?:\\s+(?:[-~/.$\"'][^\\n`]*)?)?$",
        "(?<![>=-])>\\s*$",
        "\\d(?:[\\d.,'\\x{00A0}\\x{202F}]|[ \\t](?=\\d))*[ \\t\\x{00A0}\\x{202F}-]*[a-z]{0,9}$",
    };
    // Each pattern is anchored to the end of head, and the leftmost start wins. "It uses 4.2 G" is
    // cut to "It uses ", since the unit may still become GB or GiB. "It uses 4.2 GB." is kept,
    // because the full stop settles the figure.
    for (const char* pattern : kGrowing) {
        const QRegularExpressionMatch match = expression(pattern).match(head);
        if (match.hasMatch()) end = std::min(end, match.capturedStart());
    }
    // A last word that is the start of a command's name ("s", "mkf").
    static const QRegularExpression lastWord(QStringLiteral("(?<![\\w-])[a-z]+$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // A lone "s" is held back, as it may become "sudo" or "shred"; with "so" it fits no name and
    // is shown again. A name that is already complete is not cut here but left to the patterns
    // above and to removeTerminalCommands.
    const QRegularExpressionMatch word = lastWord.match(head.left(end));
    if (word.hasMatch()) {
        const QString w = word.captured().toLower();
        for (const char* command : kCommandNames)
            if (QLatin1String(command).startsWith(w) && w.size() < QLatin1String(command).size()) {
                end = word.capturedStart();
                break;
            }
    }
    return text.left(end);
}

}  // namespace

std::string checkedText(std::string_view text, const std::optional<ItemFacts>& facts,
                        const std::vector<std::string>& toolOutputs, std::vector<std::string>& notes)
{
    bool emptied = false;
    // The result may be empty when nothing passed the checks, and the flag that tells this apart
    // is dropped. validate handles empty reasons, choices and questions itself.
    return checked(text, facts, toolOutputs, notes, emptied);
}

std::string checkedAnswer(std::string_view text, const std::optional<ItemFacts>& facts,
                          const std::vector<std::string>& toolOutputs, std::vector<std::string>& notes)
{
    bool emptied = false;
    std::string out = checked(text, facts, toolOutputs, notes, emptied);
    // The main answer must not vanish because of its sizes, so the sentence built from the facts
    // takes its place. Text that is empty for another reason is returned empty.
    return emptied ? measuredOnlySentence(facts) : out;
}

std::string streamingText(std::string_view text, const std::optional<ItemFacts>& facts,
                          const std::vector<std::string>& toolOutputs)
{
    // The notes end with this call, so a caller gets the cleaned text without hearing what was
    // removed from it.
    std::vector<std::string> notes;
    return checkedText(toStd(settledPart(toQString(text))), facts, toolOutputs, notes);
}

std::string removeTerminalCommands(std::string_view text, std::vector<std::string>& notes)
{
    // What a person reads as a command that removes, overwrites or formats,
    // with the rest of its line (up to a closing backtick). The commands'
    // names are lower-case words no sentence uses; where a name is an
    // ordinary word (find, shred, truncate) only its removing form counts.
    static constexpr const char* kPatterns[] = {
        "`?\\bsudo\\b[^`\\n]*`?",
        "`?\\bcsrutil\\b[^`\\n]*`?",
        // rm that removes folders or does not ask: a flag of -r, -R or -f
        // among its options, short or long.
        "`?(?-i)\\brm\\s+(?:-{1,2}[\\w-]+\\s+)*?(?:-[a-zA-Z]*[rRf][a-zA-Z]*|--(?:recursive|force|dir))\\b[^`\\n]*`?",
        "`?(?-i)\\bfind\\s[^`\\n]*?\\s-(?:delete\\b|exec(?:dir)?\\s+(?:rm|shred)\\b)[^`\\n]*`?",
        "`?(?-i)\\bdd\\s[^`\\n]*\\bof=[^`\\n]*`?",
        "`?(?-i)\\bshred\\s+(?=[-~/.$\"'])[^`\\n]*`?",
        "`?(?-i)\\bmkfs(?:\\.\\w+)?\\b[^`\\n]*`?",
        "`?(?-i)\\bwipefs\\b[^`\\n]*`?",
        "`?(?-i)\\btruncate\\s[^`\\n]*?(?:-s\\b|--size\\b)[^`\\n]*`?",
        // An overwriting redirection into a file: "> ~/x", ": > log",
        // "echo '' > /dev/sda", "cat /dev/null > file".
        "`?(?:(?-i)(?::|true|cat\\s+/dev/null|(?:echo|printf)\\b[^`\\n>]*)\\s*)?(?<![>=\\w-])>(?!>)\\s*[~/.$\"'][^\\s`]*`?",
    };
    // The patterns run in order on the result of the one before. "Run `sudo rm -rf ~/x` now"
    // becomes "Run [command removed] now" with the first pattern, so the rm pattern finds nothing
    // left and there is one placeholder, not two. Outside backticks the match runs to the end of
    // the line and takes the words after the command with it.
    QString current = toQString(text);
    bool changed = false;
    for (const char* pattern : kPatterns) {
        const QRegularExpression re = expression(pattern);
        if (!re.isValid()) continue;
        if (!re.match(current).hasMatch()) continue;
        current.replace(re, QStringLiteral("[command removed]"));
        changed = true;
        appendOnce(notes, kTerminalNote);
    }
    // An untouched text is returned byte for byte, not converted to UTF-16 and back.
    return changed ? toStd(current) : std::string(text);
}

std::string removeDuplicateSentences(std::string_view text)
{
    const QString q = toQString(text);
    QSet<QString> seen;
    QStringList kept;
    for (const QStringView sentence : sentences(q)) {
        const QString key = normalizedKey(sentence);
        // The first of equal sentences stays where it is and later ones go. A sentence with an
        // empty key has nothing to compare and is dropped as well, but if that leaves no sentence
        // at all, the input is returned as it came.
        if (key.isEmpty() || seen.contains(key)) continue;
        seen.insert(key);
        kept.push_back(trimmedBlanks(sentence).toString());
    }
    if (kept.isEmpty()) return std::string(text);
    return toStd(kept.join(u' ').trimmed());
}

std::vector<SizeFigure> sizeFigures(std::string_view text)
{
    std::vector<SizeFigure> out;
    // A number, with its thousands in groups of three (a space, a no-break
    // space, a comma or an apostrophe between them) and a decimal part,
    // then any blanks or a hyphen, then a unit: its symbol or its word.
    const QRegularExpression re = expression(
        "(?<![\\w.,])(\\d{1,3}(?:[ \\x{00A0}\\x{202F}',]\\d{3})+(?!\\d)|\\d+)((?:\\.\\d+|,\\d{1,2}(?!\\d))?)"
        "[ \\t\\x{00A0}\\x{202F}]*-?[ \\t\\x{00A0}\\x{202F}]*"
        "(TB|GB|MB|KB|TiB|GiB|MiB|KiB|terabytes?|gigabytes?|megabytes?|kilobytes?|tebibytes?|gibibytes?|mebibytes?|"
        "kibibytes?|gigs?|bytes?)\\b");
    if (!re.isValid()) return out;
    auto it = re.globalMatch(toQString(text));
    while (it.hasNext()) {
        const auto match = it.next();
        // Separators leave the whole part, and a decimal comma becomes a point. "1,234.5 MB" reads
        // as 1234.5 and "1,5 GB" as 1.5. A comma before exactly three digits counts as a thousands
        // separator, so "1,234 MB" is 1234 MB.
        QString number = match.captured(1);
        number.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        QString fraction = match.captured(2);
        fraction.replace(u',', u'.');
        const auto value = platform::NumberText::parseDoubleC(toStd(number + fraction));
        if (!value) continue;
        const QString unitWord = match.captured(3).toLower();
        double unit = 0;
        if (unitWord == u"tb" || unitWord.startsWith(u"terabyte")) unit = 1e12;
        else if (unitWord == u"gb" || unitWord.startsWith(u"gigabyte") || unitWord.startsWith(u"gig")) unit = 1e9;
        else if (unitWord == u"mb" || unitWord.startsWith(u"megabyte")) unit = 1e6;
        else if (unitWord == u"kb" || unitWord.startsWith(u"kilobyte")) unit = 1e3;
        else if (unitWord == u"tib" || unitWord.startsWith(u"tebibyte")) unit = 1099511627776.0;
        else if (unitWord == u"gib" || unitWord.startsWith(u"gibibyte")) unit = 1073741824.0;
        else if (unitWord == u"mib" || unitWord.startsWith(u"mebibyte")) unit = 1048576.0;
        else if (unitWord == u"kib" || unitWord.startsWith(u"kibibyte")) unit = 1024.0;
        else if (unitWord.startsWith(u"byte")) unit = 1;
        else continue;
        // The unit is kept beside the bytes because it tells how coarsely the figure was written:
        // "4 GB" gives 4e9 bytes with a unit of 1e9, and isMeasured derives its half-unit margin
        // from that.
        out.push_back(SizeFigure{*value * unit, unit});
    }
    return out;
}

std::string removeUnmeasuredSizes(std::string_view text, const ItemFacts& facts,
                                  const std::vector<std::string>& toolOutputs, std::vector<std::string>& notes)
{
    // Runs the size check alone, without the command and repeat checks that checkedAnswer adds.
    const auto kept = measuredSentences(text, knownSizes(&facts, toolOutputs));
    if (!kept) return std::string(text);
    notes.emplace_back(kSizeNote);
    return kept->empty() ? measuredOnlySentence(facts) : *kept;
}

std::vector<Action> filterActions(const std::vector<Action>& actions, const ItemFacts& facts, Date now)
{
    return filtered(actions, facts, AdvisorSuggestion::suggest(facts, now));
}

bool canStage(const ItemFacts& facts)
{
    // Used when the person asked for a removal and the model did not offer it. An unknown
    // isMissing counts as present.
    return !isProtected(facts) && facts.inScan && facts.isMissing != true;
}

AdvisorAnswer validate(const AdvisorAnswer& answer, const std::optional<ItemFacts>& facts,
                       const ActionContext& context, const std::vector<std::string>& toolOutputs)
{
    // The clock is read once, here. The overload below takes the time as a parameter, so the
    // suggestion it asks for depends on its arguments and not on when it runs.
    return validate(answer, facts, context, toolOutputs, std::chrono::system_clock::now());
}

AdvisorAnswer validate(const AdvisorAnswer& answer, const std::optional<ItemFacts>& facts,
                       const ActionContext& context, const std::vector<std::string>& toolOutputs, Date now)
{
    AdvisorAnswer out = answer;
    std::vector<std::string> notes;

    out.answer = checkedAnswer(answer.answer, facts, toolOutputs, notes);

    out.reasons.clear();
    for (const auto& reason : answer.reasons) {
        std::string cleaned = checkedText(reason, facts, toolOutputs, notes);
        if (cleaned.empty()) continue;
        const QString lower = toQString(cleaned).toLower();
        const bool repeated = std::any_of(out.reasons.begin(), out.reasons.end(),
                                          [&](const std::string& r) { return toQString(r).toLower() == lower; });
        if (!repeated) out.reasons.push_back(std::move(cleaned));
    }
    // Cut after the checks, so a reason that was emptied or repeated does not use up one of the
    // three places.
    if (out.reasons.size() > 3) out.reasons.resize(3);

    out.ifRemoved = checkedText(answer.ifRemoved, facts, toolOutputs, notes);

    std::optional<AdvisorSuggestion> suggestion;
    if (facts) {
        // Without facts, the verdict stays as the model gave it, and the actions are held only to
        // the verdict and staging rules further down.
        if (isProtected(*facts)) {
            if (out.verdict != Verdict::protected_)
                notes.push_back(protectedNote(*facts));
            out.verdict = Verdict::protected_;
            removeAll(out.actions, Action::addToCollector);
        }
        // Taken once, so the verdict and the action filter judge by the same safe parts.
        suggestion = AdvisorSuggestion::suggest(*facts, now);
        out.verdict = correctedVerdict(out.verdict, *facts, suggestion, notes);
        out.actions = filtered(out.actions, *facts, suggestion);
    }

    // With facts, only the safe label supports the claim that something is rebuilt by itself; a
    // review or unlabelled item falls back to unknown.
    if (out.recoverability == AdvisorAnswer::Recoverability::rebuiltAutomatically && facts &&
        facts->label != SafetyLabel::safe)
        out.recoverability = AdvisorAnswer::Recoverability::unknown;
    // Nothing moves a protected item, so there is nothing to recover.
    if (facts && isProtected(*facts)) out.recoverability = AdvisorAnswer::Recoverability::unknown;

    if (out.verdict != Verdict::safeToRemove && out.verdict != Verdict::reviewFirst)
        removeAll(out.actions, Action::addToCollector);
    if (out.verdict == Verdict::keep || out.verdict == Verdict::protected_) removeAll(out.actions, Action::addSafeParts);
    // Keeps verdict and actions in step when the verdict was changed above. A safeToRemove with
    // addToCollector that became partlySafe loses that action two steps earlier and gets
    // addSafeParts here, in first place.
    if (out.verdict == Verdict::partlySafe && facts && !holds(out.actions, Action::addSafeParts))
        out.actions.insert(out.actions.begin(), Action::addSafeParts);

    removeAll(out.actions, Action::removeFromCollector);
    removeAll(out.actions, Action::openCollector);

    // An item inside a staged folder is already covered by that folder, so it gets openCollector
    // alone. One that is staged itself can also be taken out again.
    if (context.staging.isInsideStagedFolder()) {
        removeAll(out.actions, Action::addToCollector);
        removeAll(out.actions, Action::addSafeParts);
        out.actions.insert(out.actions.begin(), Action::openCollector);
    } else if (context.staging.isStaged()) {
        removeAll(out.actions, Action::addToCollector);
        removeAll(out.actions, Action::addSafeParts);
        out.actions.insert(out.actions.begin(), {Action::openCollector, Action::removeFromCollector});
    } else if (context.removalRequested && facts && canStage(*facts) && !holds(out.actions, Action::addToCollector)) {
        // A request by the person counts for more than a cautious verdict: the action returns even
        // with keep or partlySafe, as long as canStage allows it. This must stay after the verdict
        // rules, which would remove it again.
        out.actions.insert(out.actions.begin(), Action::addToCollector);
    }

    // Actions put in by the rules stand in front, so the limit of three drops the model's last
    // ones. For a staged item with revealInFinder, quickLook and openOwnerApp, the result is
    // openCollector, removeFromCollector and revealInFinder.
    std::vector<Action> unique;
    for (const Action a : out.actions)
        if (!holds(unique, a) && unique.size() < 3) unique.push_back(a);
    out.actions = std::move(unique);

    if (out.followUp) {
        out.followUp->question = checkedText(out.followUp->question, facts, toolOutputs, notes);
        // A chip is sent as the person's next message when pressed: one the
        // checks had to change is dropped, not sent half-removed.
        std::vector<std::string> choices;
        for (const auto& choice : out.followUp->choices) {
            std::string cleaned = toStd(toQString(choice).trimmed());
            if (cleaned.empty()) continue;
            // A separate list for each choice, so that a note in it means this choice was changed.
            // With the shared list, an earlier note would hide that.
            std::vector<std::string> found;
            std::string shown = checkedText(cleaned, facts, toolOutputs, found);
            for (const auto& note : found) appendOnce(notes, note);
            if (found.empty() && !shown.empty() && choices.size() < 4) choices.push_back(std::move(shown));
        }
        // A question needs at least two choices left to pick from; with fewer, or with its own
        // text emptied by the checks, the whole follow-up goes.
        if (choices.size() >= 2 && !out.followUp->question.empty())
            out.followUp->choices = std::move(choices);
        else
            out.followUp.reset();
    }

    out.validatorNotes = std::move(notes);
    return out;
}

}  // namespace brackwyn::ReplyValidator
