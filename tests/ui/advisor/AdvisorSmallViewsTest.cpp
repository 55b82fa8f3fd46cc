// The assistant panel's small pieces on the offscreen platform: the flow
// row's one layout function, the avatar and typing indicator, the badges,
// bubbles, status row and notice card.

#include "assistant/model/ChatRecords.h"
#include "ui/advisor/AdvisorAvatar.h"
#include "ui/advisor/AdvisorBadges.h"
#include "support/LayoutAudit.h"
#include "ui/advisor/FlowRow.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/WrappingLabel.h"

#include <QImage>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace brackwyn;

namespace {

// Reduce Motion as a test sets it, restored afterwards.
struct MotionSetting {
    // The initializer reads the current setting before the body overwrites it, so the old value is
    // what the destructor puts back.
    explicit MotionSetting(bool reduce) : before(Motion::reduceMotion()) { Motion::setReduceMotion(reduce); }
    // Runs on every way out of a test, including the early return of a failed ASSERT, and also
    // undoes any setReduceMotion call a test makes later in its body.
    ~MotionSetting() { Motion::setReduceMotion(before); }
    bool before;
};

// --- flow row ----------------------------------------------------------------------

TEST(FlowRow, ArrangesChildrenInRowsByTheStrictLimit)
{
    using FlowRowLayout::arrange;
    // One case: the child sizes and the limit go in, the total size and one frame per child are
    // expected back. A width of nullopt means no limit.
    struct Row {
        const char* what;
        std::vector<QSize> sizes;
        std::optional<int> width;
        QSize size;
        std::vector<QRect> frames;
    };
    // The spacing is 6 in both directions. In the unlimited case 30 + 6 + 20 + 6 + 10 gives 72,
    // with no gap after the last child. In the tallest-child case the third child would end at
    // 102, past 60, so it starts at 18 + 6 = 24 and the total height is 24 + 5 = 29. A child wider
    // than the limit keeps its own 120 in its frame, while the reported width is capped at 100.
    const Row rows[] = {
        {"nothing", {}, 100, {0, 0}, {}},
        {"unlimited: one row, no trailing spacing", {{30, 10}, {20, 12}, {10, 8}}, std::nullopt, {72, 12},
         {{0, 0, 30, 10}, {36, 0, 20, 12}, {62, 0, 10, 8}}},
        // 30 + 6 + 20 = 56 ends exactly at the limit and stays.
        {"exact fit stays", {{30, 10}, {20, 10}}, 56, {56, 10}, {{0, 0, 30, 10}, {36, 0, 20, 10}}},
        {"one more wraps", {{30, 10}, {20, 10}}, 55, {30, 26}, {{0, 0, 30, 10}, {0, 16, 20, 10}}},
        // The next row starts the tallest child's height plus the spacing lower.
        {"rows as tall as their tallest", {{30, 10}, {20, 18}, {40, 5}}, 60, {56, 29},
         {{0, 0, 30, 10}, {36, 0, 20, 18}, {0, 24, 40, 5}}},
        {"too wide sits alone at full width", {{10, 10}, {120, 10}, {10, 10}}, 100, {100, 42},
         {{0, 0, 10, 10}, {0, 16, 120, 10}, {0, 32, 10, 10}}},
        {"first child never moves", {{120, 10}}, 100, {100, 10}, {{0, 0, 120, 10}}},
    };
    for (const Row& row : rows) {
        // Names the case in any failure below, since every row runs through the same two checks.
        SCOPED_TRACE(row.what);
        const FlowRowLayout::Result result = arrange(row.sizes, 6, row.width);
        EXPECT_EQ(result.size, row.size);
        EXPECT_EQ(result.frames, row.frames);
    }
}

TEST(FlowRow, TheLayoutPlacesWhatTheFunctionReturns)
{
    QWidget host;
    auto* row = new FlowRow(6, &host);
    std::vector<QWidget*> children;
    for (int width : {40, 50, 60}) {
        auto* child = new QWidget(&host);
        // Fixed sizes make the arithmetic below independent of fonts and style.
        child->setFixedSize(width, 20);
        row->addWidget(child);
        children.push_back(child);
    }
    EXPECT_TRUE(row->hasHeightForWidth());
    // All three need 40 + 6 + 50 + 6 + 60 = 162, so 1000 holds them in one row.
    EXPECT_EQ(row->heightForWidth(1000), 20);
    // 40 + 6 + 50 = 96 fits in 100 and the third child does not, so there are two rows: 20 + 6 +
    // 20 = 46.
    EXPECT_EQ(row->heightForWidth(100), 46);
    // The origin is not zero, which shows that the frames are moved by the rectangle's corner: the
    // second child lands at 5 + 40 + 6 = 51, the third one row down at 7 + 20 + 6 = 33.
    row->setGeometry(QRect(5, 7, 100, 46));
    EXPECT_EQ(children[0]->geometry(), QRect(5, 7, 40, 20));
    EXPECT_EQ(children[1]->geometry(), QRect(51, 7, 50, 20));
    EXPECT_EQ(children[2]->geometry(), QRect(5, 33, 60, 20));
    // Hidden children take no place.
    children[1]->hide();
    // 106 is exactly 40 + 6 + 60, so the third child stays in the row only if the hidden one
    // leaves neither its width nor a second gap behind. The host is never shown, so the layout has
    // to tell a child that was hidden explicitly from one that is merely not visible yet.
    row->setGeometry(QRect(0, 0, 106, 20));
    EXPECT_EQ(children[2]->geometry(), QRect(46, 0, 60, 20));
}

// A chip wider than the row (a long choice in a narrow assistant column)
// takes the row's width and wraps its words onto more lines, whole, rather
// than running past the row; one that fits stays on one line.
TEST(FlowRow, AChipWiderThanTheRowWrapsItsWordsInsideIt)
{
    QWidget host;
    auto* row = new FlowRow(6, &host);
    auto* wide = new AdvisorChip(QStringLiteral("Add the safe items to the Collector"), &host);
    auto* small = new AdvisorChip(QStringLiteral("Open the Collector"), &host);
    row->addWidget(wide);
    row->addWidget(small);
    // The size the chip asks for on one line; the widths below are chosen around it because it
    // depends on the font.
    const QSize line = wide->sizeHint();
    // The one-line width itself must still fit on one line and one pixel less must wrap; 200 and
    // 120 press the words further.
    for (const int width : {line.width() + 200, line.width(), line.width() - 1, 200, 120}) {
        SCOPED_TRACE(width);
        // The host gets the same size as the row, so the layout audit at the end of the loop
        // judges the chips against the row's real bounds.
        host.resize(width, row->heightForWidth(width));
        row->setGeometry(QRect(0, 0, width, row->heightForWidth(width)));
        // QRect::right() is the last pixel inside the rectangle, so a chip that fills the row ends
        // at width - 1.
        EXPECT_LE(wide->geometry().right(), width - 1) << "the chip runs past the row";
        EXPECT_LE(small->geometry().right(), width - 1);
        // Checked in both directions: a chip that fits must not wrap, and one that does not fit
        // must.
        EXPECT_EQ(wide->lineCount() > 1, width < line.width());
        // Its words fit in the height it was given.
        EXPECT_GE(wide->height(), wide->heightForWidth(wide->width()));
        const int lines = wide->lineCount();
        // Leading lies only between lines, so a block of n lines needs n line spacings less one
        // leading.
        EXPECT_GE(wide->height() - 8, lines * wide->fontMetrics().lineSpacing() - wide->fontMetrics().leading());
        // Each problem becomes its own failure and the loop goes on, so one run reports them for
        // every width. The namespace is written in full because plain "testing" would be ambiguous
        // with GoogleTest's own.
        for (const std::string& problem : brackwyn::testing::layoutProblems(host)) ADD_FAILURE() << problem;
    }
}

// --- avatar and typing indicator ----------------------------------------------------

TEST(TypingIndicator, DotsPulseOneAfterAnother)
{
    using T = AdvisorTypingIndicator;
    struct Row {
        int dot;
        double seconds;
        double opacity;
    };
    // Opacity climbs from 0.3 to 1.0 in half a second and falls back in the next half; 0.65 is the
    // midpoint, 0.3 + 0.7 / 2. The later dots follow the same climb shifted by their wait, so dot
    // 2 starts at 0.3 s and is full at 0.8 s.
    const Row rows[] = {
        {0, 0, 0.3},  {0, 0.25, 0.65}, {0, 0.5, 1.0},   {0, 0.75, 0.65}, {0, 1.0, 0.3},
        // Dot 1 waits 0.15 s before each change, dot 2 0.3 s.
        {1, 0.15, 0.3}, {1, 0.4, 0.65}, {1, 0.65, 1.0}, {2, 0.3, 0.3},  {2, 0.8, 1.0},
    };
    // The opacity is a function of the dot and the time passed in, so no timer has to run; the
    // tolerance absorbs floating-point rounding.
    for (const Row& row : rows) EXPECT_NEAR(T::dotOpacity(row.dot, row.seconds), row.opacity, 1e-9) << row.dot << " " << row.seconds;
}

TEST(TypingIndicator, AnimatesOnlyWhileShownAndStillsUnderReduceMotion)
{
    // Animation is allowed explicitly, so the result does not depend on the setting the process
    // started with. The guard also takes back the switch to reduced motion further down.
    MotionSetting motion(false);
    AdvisorTypingIndicator indicator;
    EXPECT_EQ(indicator.accessibleName(), "Divo Zoruziv is thinking");
    EXPECT_FALSE(indicator.isAnimating());
    indicator.show();
    // No events are processed after show(), so the animation has to start while the widget is
    // being shown, not on a later turn of the event loop.
    EXPECT_TRUE(indicator.isAnimating());
    EXPECT_FALSE(indicator.showsText());
    indicator.hide();
    EXPECT_FALSE(indicator.isAnimating());

    // The switch while shown: the text at once, no animation, same label.
    indicator.show();
    Motion::setReduceMotion(true);
    // Called directly after the switch, so the indicator changes over while it stays on screen,
    // without being hidden and shown again.
    indicator.applyMotionSetting();
    EXPECT_TRUE(indicator.showsText());
    EXPECT_FALSE(indicator.isAnimating());
    EXPECT_EQ(indicator.accessibleName(), "Divo Zoruziv is thinking");
    const auto labels = indicator.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    // showsText() is the indicator's own word for it; this looks for a label that is really
    // visible, which in Qt also requires its parents to be shown.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->isVisible() && l->text() == QStringLiteral("Thinking…"); }));
}

TEST(AdvisorAvatar, IsARoundBadgeHiddenFromAccessibility)
{
    AdvisorAvatar avatar;
    EXPECT_EQ(avatar.size(), QSize(24, 24));
    EXPECT_TRUE(avatar.accessibleName().isEmpty());
    // The format needs an alpha channel, or the transparent corners could not be told from painted
    // ones.
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise fill the corners
    // that must stay transparent.
    avatar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The gradient fills the circle, not the corners.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // This pixel lies about 9 from the centre of a circle of radius 12, well inside the smoothed
    // edge, so it must be fully opaque. The corner lies about 16 away.
    EXPECT_EQ(qAlpha(image.pixel(3, 12)), 255);
}

// --- badges ------------------------------------------------------------------------

TEST(AdvisorBadges, VerdictAndLabelLooks)
{
    using V = AdvisorAnswer::Verdict;
    struct VerdictRow {
        V verdict;
        const char* title;
        std::string_view symbol;
        QColor color;
    };
    // One row per verdict, pairing it with its title, symbol and colour. Two of them share the
    // success colour, so the title and symbol have to tell those apart.
    const VerdictRow verdicts[] = {
        {V::safeToRemove, "Safe to remove", "checkmark.seal.fill", ThemeColors::success()},
        {V::partlySafe, "Some can go", "scissors", ThemeColors::success()},
        {V::reviewFirst, "Review first", "eye.fill", ThemeColors::caution()},
        {V::keep, "Keep", "hand.raised.fill", ThemeColors::info()},
        {V::protected_, "Protected", "lock.fill", ThemeColors::danger()},
        {V::notSure, "Not sure", "questionmark.circle.fill", ThemeColors::textSecondary()},
    };
    for (const VerdictRow& row : verdicts) {
        VerdictBadge badge(row.verdict);
        EXPECT_EQ(badge.title(), row.title);
        EXPECT_EQ(badge.symbol(), row.symbol);
        EXPECT_EQ(badge.color(), row.color);
        EXPECT_EQ(badge.fillOpacity(), 0.15);
        EXPECT_EQ(badge.accessibleName(), QStringLiteral("Verdict: ") + row.title);
        // With the minimum equal to the preferred size, a layout has no room to squeeze the badge
        // and cut its title.
        EXPECT_EQ(badge.sizeHint(), badge.minimumSizeHint());
    }

    // The title is drawn on the badge, the help goes into the tooltip, and the phrase ends the
    // accessible name.
    struct LabelRow {
        SafetyLabel label;
        const char* title;
        QColor color;
        const char* help;
        const char* phrase;
    };
    // The phrase cannot be derived from the title: the review label is titled "Review category"
    // but is read out as "review first".
    const LabelRow labels[] = {
        {SafetyLabel::safe, "Safe category", ThemeColors::success(), "Brackwyn label: safe category", "safe category"},
        {SafetyLabel::review, "Review category", ThemeColors::caution(), "Brackwyn label: review first", "review first"},
        {SafetyLabel::protected_, "Protected", ThemeColors::danger(), "Brackwyn label: protected", "protected"},
        {SafetyLabel::unlabelled, "Item", ThemeColors::textSecondary(), "No Brackwyn cleanup rule covers this item",
         "no cleanup rule"},
    };
    for (const LabelRow& row : labels) {
        // nullopt means no category was given, so the label's own title is used. That differs from
        // a category that is present but empty, tried at the end of the loop.
        LabelBadge own(row.label, std::nullopt);
        EXPECT_EQ(own.title(), row.title);
        EXPECT_EQ(own.color(), row.color);
        EXPECT_EQ(own.fillOpacity(), 0.14);
        EXPECT_EQ(AdvisorLooks::labelHelp(row.label), row.help);
        // The label's phrase follows whatever title is shown, so a custom category still tells a
        // screen reader how the item is rated.
        EXPECT_EQ(own.accessibleName(), QStringLiteral("Category: ") + row.title + ", " + row.phrase);
        // A category replaces the title; an empty one stays empty.
        LabelBadge named(row.label, QStringLiteral("Xcode caches"));
        EXPECT_EQ(named.title(), "Xcode caches");
        EXPECT_EQ(named.accessibleName(), QStringLiteral("Category: Xcode caches, ") + row.phrase);
        // The help keeps the label's own words.
        EXPECT_TRUE(named.toolTip().contains(row.help));
        LabelBadge empty(row.label, QString());
        EXPECT_EQ(empty.title(), "");
    }
}

// --- bubbles, status, notice ----------------------------------------------------------

TEST(AdvisorBubbles, ShowDataLiterallyAndLeaveRoomBesideThem)
{
    // Markup, a line break and an ampersand in one string: rich text would swallow the tags, and
    // mnemonic handling would swallow the ampersand.
    const QString odd = QStringLiteral("<b>x</b>\nsecond & line");
    AdvisorUserBubble user(odd);
    // QLabel's default format guesses from the content and would render the tags as bold text.
    EXPECT_EQ(user.bubble()->textFormat(), Qt::PlainText);
    EXPECT_EQ(user.text(), odd);
    EXPECT_EQ(user.accessibleName(), QStringLiteral("You: ") + odd);
    // heightForWidth() is -1 for a widget whose height does not depend on its width; 80 then
    // stands in so that the bubble still gets a usable size.
    user.resize(300, user.heightForWidth(300) > 0 ? user.heightForWidth(300) : 80);
    user.show();
    // Lets the pending layout work run; before that the bubble's geometry need not be final.
    QCoreApplication::processEvents();
    EXPECT_GE(user.bubble()->geometry().left(), 40);

    // Declared before the bubble because the callback holds a reference to it and must not outlive
    // it.
    QString chosen;
    AdvisorChatBubble reply(odd, AdvisorAnswer::FollowUp{"Which <i>one</i>?", {"A & B", "<u>C</u>"}},
                            [&](const QString& c) { chosen = c; });
    EXPECT_EQ(reply.accessibleName(), QStringLiteral("Divo Zoruziv: ") + odd);
    EXPECT_EQ(reply.objectName(), "advisor.chatReply");
    ASSERT_NE(reply.followUpView(), nullptr);
    EXPECT_EQ(reply.followUpView()->question()->text(), "Which <i>one</i>?");
    EXPECT_EQ(reply.followUpView()->question()->textFormat(), Qt::PlainText);
    // The pointers are kept to tell, after the next setFollowUp(), whether the buttons were reused
    // or rebuilt.
    const auto chips = reply.followUpView()->chips();
    ASSERT_EQ(chips.size(), 2u);
    // "&" is no mnemonic: the button shows it.
    EXPECT_EQ(chips[0]->text(), "A && B");
    EXPECT_EQ(chips[0]->objectName(), "advisor.choice");
    chips[0]->click();
    // The callback receives the choice as it was supplied, not the button's text with its doubled
    // ampersand.
    EXPECT_EQ(chosen, "A & B");

    // The same choices keep their chips; new ones replace them.
    reply.setFollowUp(AdvisorAnswer::FollowUp{"Other?", {"A & B", "<u>C</u>"}});
    // Only the question changed, so the first chip must be the very same object and not just an
    // equal one.
    EXPECT_EQ(reply.followUpView()->chips()[0], chips[0]);
    // A question without choices: the question over an empty row.
    reply.setFollowUp(AdvisorAnswer::FollowUp{"Only a question", {}});
    EXPECT_TRUE(reply.followUpView()->chips().empty());
    EXPECT_EQ(reply.followUpView()->question()->text(), "Only a question");
    reply.setFollowUp(std::nullopt);
    // Without a follow-up the accessor returns null, so callers have to check it before use.
    EXPECT_EQ(reply.followUpView(), nullptr);
}

TEST(AdvisorBubbles, AWaveWithoutWordsIsTheThemesSymbolNotAnEmojiNoFontMayHave)
{
    const std::string_view wave = ChatMessage::wavingHandText;
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    const QString waveText = QString::fromUtf8(wave.data(), static_cast<qsizetype>(wave.size()));
    AdvisorChatBubble reply(waveText, std::nullopt, [](const QString&) {});
    reply.resize(300, 80);
    reply.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(reply.text(), waveText) << "the message itself is kept";
    EXPECT_TRUE(reply.bubble()->text().isEmpty()) << "no character is drawn";
    // A QLabel holds either a text or a pixmap, so the symbol takes the place of the words in the
    // same label.
    const QImage drawn = reply.bubble()->pixmap().toImage();
    ASSERT_FALSE(drawn.isNull());
    // A pixmap can be valid and still fully transparent, so the pixels are searched for one with
    // some opacity. Both loop conditions read the flag, which ends the search at the first hit.
    bool inked = false;
    for (int y = 0; y < drawn.height() && !inked; ++y)
        for (int x = 0; x < drawn.width() && !inked; ++x) inked = qAlpha(drawn.pixel(x, y)) > 0;
    EXPECT_TRUE(inked) << "the theme has the symbol";
    EXPECT_EQ(reply.accessibleName(), "Divo Zoruziv: waving hello");
    // The size hint is in logical pixels, while a pixmap on a scaled display has more physical
    // ones, so its device-independent size is the one to compare.
    EXPECT_GE(reply.bubble()->sizeHint().height(), reply.bubble()->pixmap().deviceIndependentSize().height());

    // Words again: the text, without the symbol.
    reply.setText("Hello there.");
    EXPECT_TRUE(reply.bubble()->pixmap().isNull());
    EXPECT_EQ(reply.bubble()->text(), "Hello there.");
    EXPECT_EQ(reply.accessibleName(), "Divo Zoruziv: Hello there.");
}

TEST(AdvisorNotice, SaysWhatToDoWithoutADeadButton)
{
    AdvisorNoticeCard card("sparkles", QStringLiteral("Answers need the on-device model"));
    EXPECT_EQ(card.objectName(), "advisor.availability");
    EXPECT_EQ(card.text(), "Answers need the on-device model");
    // Linux desktops have no settings page for it: the sentence names the
    // setting instead, and there is no button.
    EXPECT_TRUE(card.findChildren<QPushButton*>().isEmpty());
    EXPECT_EQ(card.layout()->contentsMargins(), QMargins(12, 12, 12, 12));
}

// The setting's name is wider than a narrow bubble: it breaks where the
// bubble ends, and the card stays as narrow as the pane it is in.
TEST(AdvisorNotice, WrapsALongSettingNameWithinTheBubble)
{
    QWidget pane;
    auto* column = new QVBoxLayout(&pane);
    // Without margins the card can take the pane's full width, which the equality check in the
    // loop relies on.
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new AdvisorNoticeCard(
        "sparkles", QStringLiteral("No local model server is set, so questions get no generated answers. To get "
                                   "answers, run a model server on this computer and set BRACKWYN_LOCAL_MODEL_URL to "
                                   "its address (and BRACKWYN_LOCAL_MODEL to its model)."),
        &pane);
    column->addWidget(card);
    // The stretch takes the spare height of the 600-pixel pane, so the card is not pulled taller
    // than it needs.
    column->addStretch(1);
    for (const int width : {200, 240, 320}) {
        SCOPED_TRACE(width);
        pane.resize(width, 600);
        pane.show();
        QCoreApplication::processEvents();
        // A layout does not let its window shrink below the minimum size of its contents, so a
        // card with a larger minimum would force the pane wider than asked.
        EXPECT_LE(card->minimumSizeHint().width(), width);
        EXPECT_EQ(card->width(), width);
        const auto* text = card->findChild<BreakingText*>(QStringLiteral("advisor.availability.text"));
        ASSERT_NE(text, nullptr);
        // Inside the bubble's padding, tall enough for every line, and no
        // line wider than the text's own width.
        EXPECT_LE(text->geometry().right(), card->width() - 12 - 1);
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        // A word that could not be broken would stick out and make the document wider than the
        // viewport.
        EXPECT_LE(text->document()->size().width(), text->viewport()->width());
        // Breaking happens only in the layout: characters inserted into the name would make this
        // count 0. The shorter name in the brackets does not match, as it lacks the ending.
        EXPECT_EQ(text->text().count(QStringLiteral("BRACKWYN_LOCAL_MODEL_URL")), 1) << "copied whole";
        for (const std::string& problem : brackwyn::testing::layoutProblems(pane)) ADD_FAILURE() << problem;
    }
}

TEST(AdvisorStatus, SpinsOnlyWhileShownAndWithMotion)
{
    // Declared before the row, so the row is destroyed first and the setting is restored after it.
    MotionSetting motion(false);
    AdvisorStatusRow row(QStringLiteral("Reading the scan…"));
    EXPECT_EQ(row.objectName(), "advisor.status");
    EXPECT_EQ(row.text(), "Reading the scan…");
    auto* spinner = row.findChild<ActivitySpinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isAnimating());
    row.show();
    EXPECT_TRUE(spinner->isAnimating());
    row.hide();
    EXPECT_FALSE(spinner->isAnimating());
    Motion::setReduceMotion(true);
    // The row was hidden when the setting changed and is told nothing about it, so the setting has
    // to be taken into account when it is shown.
    row.show();
    EXPECT_FALSE(spinner->isAnimating());
}

TEST(AdvisorScroll, OneNotifierForTheProcess)
{
    EXPECT_EQ(AdvisorScroll::notificationName, "advisorScrollToBottom");
    EXPECT_EQ(AdvisorScroll::bottomAnchor, "conversationBottom");
    EXPECT_EQ(&AdvisorScroll::Notifier::instance(), &AdvisorScroll::Notifier::instance());
    // The spy has to be connected before post(), as it records only signals emitted after its
    // creation.
    QSignalSpy posted(&AdvisorScroll::Notifier::instance(), &AdvisorScroll::Notifier::advisorScrollToBottom);
    AdvisorScroll::Notifier::instance().post();
    // Exactly one signal, and it has arrived without the event loop running.
    EXPECT_EQ(posted.count(), 1);
}

}  // namespace

// The streamed answer's label lays its text out once per width, yet must
// show and measure exactly what the word-wrapped label it stands for does.
TEST(StreamingLabel, ShowsAndMeasuresAsTheLabel)
{
    // Each text stresses a different part of the layout: a single line, wrapping with a word too
    // long for the narrow widths, tags and ampersand with both kinds of line ending and a tab,
    // trailing spaces, a lone character, and mixed scripts with an emoji that takes two UTF-16
    // units.
    const QString texts[] = {
        QStringLiteral("Short."),
        QStringLiteral("A longer answer that has to wrap over several lines in a narrow pane, with words of "
                       "different lengths and a verylongwordthatdoesnotfitanywhereatall in it."),
        QStringLiteral("<b>x</b> & y\nsecond line\r\nthird\twith a tab"),
        QStringLiteral("Trailing spaces   "),
        QStringLiteral("…"),
        QStringLiteral("Grüße, 東京の天気, emoji 🙂 and a final sentence to wrap it."),
    };
    QWidget host;
    host.resize(600, 400);
    WrappingLabel label(&host);
    StreamingLabel streaming(&host);
    // The casts give the braced list a single element type. Both labels need the same font and
    // colour, or the pixel comparison below would fail for reasons unrelated to layout.
    for (QLabel* l : {static_cast<QLabel*>(&label), static_cast<QLabel*>(&streaming)}) {
        l->setFont(textFont(TextStyle::body));
        setTextColor(l, ThemeColors::textPrimary());
    }
    host.show();
    for (const QString& text : texts) {
        for (const int width : {40, 120, 290, 560}) {
            label.setText(text);
            streaming.setText(text);
            // The plain word-wrapped label sets the reference, and both labels are then placed at
            // its height.
            const int height = label.heightForWidth(width);
            EXPECT_EQ(streaming.heightForWidth(width), height) << text.toStdString() << " at " << width;
            // As a layout places them: exactly as high as they ask, or
            // higher and centred.
            for (const int extra : {0, 7}) {
                label.setGeometry(0, 0, width, height + extra);
                streaming.setGeometry(0, 0, width, height + extra);
                QImage expected(label.size(), QImage::Format_ARGB32_Premultiplied);
                QImage actual(streaming.size(), QImage::Format_ARGB32_Premultiplied);
                // Both images start from the same opaque colour, so pixels that neither label
                // paints compare equal instead of holding leftover memory.
                expected.fill(Qt::black);
                actual.fill(Qt::black);
                label.render(&expected);
                streaming.render(&actual);
                // The images are compared inside EXPECT_TRUE so that a failure prints the text,
                // width and surplus rather than the image objects.
                EXPECT_TRUE(expected == actual) << text.toStdString() << " at " << width << "+" << extra;
            }
        }
    }
    // What it cannot lay out as a label would, the label does.
    streaming.setText(QStringLiteral("שלום עולם"));
    // Right-to-left text, read back from the streaming label so that both hold the same string.
    // Only the measurements are compared for it.
    label.setText(streaming.text());
    EXPECT_EQ(streaming.heightForWidth(80), label.heightForWidth(80));
    EXPECT_EQ(streaming.sizeHint(), label.sizeHint());
}
