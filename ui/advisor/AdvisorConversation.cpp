/*
 * Shows one conversation as a scrolling page and keeps it in step with its state. Signals run
 * refresh methods that read the state again; messages become row specs, and two message columns
 * turn those into widgets through makeRow and updateRow. The columns report measured heights back,
 * and settle then sizes the body and corrects the scroll bar. Three flags steer scrolling: placed_
 * once the view has been positioned, followsEnd_ while it keeps to the end, settingScroll_ while
 * code moves the bar. Clicks on a reply's actions go through route to the handlers or the
 * coordinator.
 */
#include "ui/advisor/AdvisorConversation.h"

#include "assistant/facts/AdvisorSuggestion.h"
#include "assistant/logic/CleanupPlans.h"
#include "platform/ApplicationCatalog.h"
#include "platform/EntryLaunch.h"
#include "platform/PathText.h"
#include "ui/advisor/AdvisorAvatar.h"
#include "ui/advisor/AdvisorBadges.h"
#include "ui/advisor/AdvisorDates.h"
#include "ui/advisor/AdvisorFactCard.h"
#include "ui/advisor/AdvisorReplyCard.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/WrappingLabel.h"

#include <QDBusConnection>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace brackwyn {

// --- owner app ---------------------------------------------------------------------

bool AdvisorOwnerApp::isDesktopFileID(const std::string& identifier)
{
    // Refusing a leading dot also rules out ".." and hidden names, and a leading dash rules out
    // what could read as an option. An empty name must be caught first, as front() needs a
    // character.
    if (identifier.empty() || identifier.front() == '.' || identifier.front() == '-') return false;
    for (const char c : identifier) {
        // A list of what is allowed, with no slash in it: "org.example.Viewer" passes, while
        // "a/b", "a b" and any letter outside ASCII fail.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

void AdvisorOwnerApp::open(const std::string& identifier, const OwnerAppLookup& lookup, const Launcher& launch)
{
    // The identifier comes from folder names: it only ever names a file in
    // the application folders, and only when it could be a desktop file id.
    if (!isDesktopFileID(identifier) || !lookup.applicationPath || !launch) return;
    // No path for the identifier means no launch and no message.
    if (const std::optional<std::string> path = lookup.applicationPath(identifier)) launch(*path);
}

void AdvisorOwnerApp::launchEntry(const std::string& applicationPath)
{
    // The item found below is kept as a pointer into what the catalog holds, so the catalog must
    // stay alive until the launch call has returned.
    const auto catalog = platform::ApplicationCatalog::loadRunning();
    const platform::ApplicationCatalog::Item* found = nullptr;
    for (const auto& item : catalog->items())
        if (item.path == applicationPath) found = &item;
    // An entry with exactly this path wins; the lookup by root is only the fallback.
    if (!found) found = catalog->forRoot(applicationPath);
    if (!found) return;
    // The application is started with no files; a failure has nowhere to
    // show and is dropped, as the open request's result is.
    (void)platform::EntryLaunch::launch(*found, {}, QDBusConnection::sessionBus());
}

// --- rows --------------------------------------------------------------------------

bool ConversationRows::hasChanges(const ChangeSummary& c)
{
    // One difference is enough. An unknown file count weighs the same as a count that did not
    // change: neither makes a change by itself.
    return c.sizeDelta != 0 || (c.fileCountDelta && *c.fileCountDelta != 0) || !c.newLargeItems.empty() ||
           !c.goneLargeItems.empty() || c.modifiedSince || c.labelChanged;
}

std::vector<ChatMessage> ConversationRows::foldedMessages(const AgentState& state)
{
    // Notes that mark a new conversation are left out here, as breakLineText turns the last of
    // them into the line between old and new.
    std::vector<ChatMessage> out;
    for (ChatMessage& message : state.earlierMessages())
        if (!message.isNewConversationNote()) out.push_back(std::move(message));
    return out;
}

QString ConversationRows::earlierToggleText(const std::vector<ChatMessage>& folded, bool showsEarlier)
{
    if (showsEarlier) return QStringLiteral("Hide earlier conversation");
    // Only the person's messages count: three questions, three replies and a note read "3
    // questions".
    const auto questions = std::count_if(folded.begin(), folded.end(),
                                         [](const ChatMessage& m) { return m.role == ChatMessage::Role::user; });
    return QStringLiteral("Earlier conversation · %1 questions").arg(static_cast<qlonglong>(questions));
}

std::optional<QString> ConversationRows::breakLineText(const AgentState& state)
{
    // Searched from the back, so after several new conversations the line carries the date of the
    // most recent one.
    const std::vector<ChatMessage> earlier = state.earlierMessages();
    for (auto it = earlier.rbegin(); it != earlier.rend(); ++it)
        if (it->isNewConversationNote())
            return QStringLiteral("New conversation · ") + AdvisorDates::abbreviatedDateTime(it->date);
    return std::nullopt;
}

std::string ConversationRows::candidateQuestion(const CleanupCandidate& candidate)
{
    // For a candidate named cache this reads: Is “cache” safe to delete? The candidate itself
    // travels beside the text as an argument of ask.
    return "Is \u201C" + candidate.name + "\u201D safe to delete?";
}

std::optional<AdvisorAnswer::FollowUp> ConversationRows::answerableFollowUp(
    std::optional<AdvisorAnswer::FollowUp> followUp, const AgentState& state, bool modelAnswers)
{
    // With a model the choices need no test, so the follow-up goes back as it came.
    if (!followUp || modelAnswers) return followUp;
    // A choice is asked as a follow-up, so it is routed as one.
    std::erase_if(followUp->choices, [&](const std::string& choice) {
        return AgentCoordinator::route(choice, true, std::nullopt, state).needsModel();
    });
    // A question without a choice left could not be answered by a click, so it goes too. If one of
    // three choices survives, the question stays with that one.
    if (followUp->choices.empty()) return std::nullopt;
    return followUp;
}

AdvisorAnswer ConversationRows::offeredAnswer(AdvisorAnswer answer, const AgentState& state, bool modelAnswers)
{
    if (modelAnswers) return answer;
    answer.followUp = answerableFollowUp(std::move(answer.followUp), state, false);
    // The action asks this very question in route, with the same arguments, so it is offered only
    // where the rules can answer the question.
    if (AgentCoordinator::route(largestInsideQuestion, false, std::nullopt, state).needsModel())
        std::erase(answer.actions, AdvisorAnswer::Action::showLargestInside);
    return answer;
}

std::vector<DiskNode> ConversationRows::safePartNodes(const ItemFacts& facts, Date now)
{
    std::vector<DiskNode> nodes;
    const std::optional<AdvisorSuggestion> suggestion = AdvisorSuggestion::suggest(facts, now);
    // No suggestion, no parts: the empty list makes the addSafeParts action do nothing.
    if (!suggestion) return nodes;
    for (const ChildFact& child : suggestion->safeParts) {
        const std::string& name = child.name;
        // The name becomes one component of a path. Empty, "." or ".." would mean the folder
        // itself or its parent, a slash would reach into another folder, and a null character
        // would end the path early in a C call.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            continue;
        // The root already ends in its slash: "/" and "tmp" give "/tmp", while "/srv" and "tmp"
        // give "/srv/tmp".
        const std::string path = facts.path == "/" ? "/" + name : facts.path + "/" + name;
        DiskNode node(path, name, path);
        // Size and kind come from the fact, both dates from the caller's time. The safe mark rests
        // on the part being listed in the suggestion's safeParts.
        node.setSize(child.size)
            .setIsDirectory(child.isDirectory)
            .setModifiedDate(now)
            .setAccessedDate(now)
            .setIsSafeToDelete(true);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// --- the view ----------------------------------------------------------------------

namespace {

// A row of an icon and a wrapping text.
QWidget* iconRow(std::string_view symbol, const QColor& color, QLabel*& text, QWidget* parent)
{
    // The label starts empty and is handed out through the text parameter, so the caller can fill
    // it at each refresh without searching the row.
    auto* row = new QWidget(parent);
    auto* line = flatRow(row, 6);
    auto* icon = new QLabel(row);
    icon->setPixmap(Symbols::pixmap(symbol, 13, color, parent->devicePixelRatioF()));
    line->addWidget(icon, 0, Qt::AlignTop);
    text = wrappingPlainLabel(QString(), textFont(TextStyle::callout), color, row);
    line->addWidget(text, 1);
    return row;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,30);"));
    return line;
}

// A note other than the break: its text, as written.
class NoteRow : public WrappingLabel {
public:
    explicit NoteRow(QWidget* parent) : WrappingLabel(parent)
    {
        setFont(textFont(TextStyle::callout));
        setTextColor(this, ThemeColors::textSecondary());
        setAdvisorIdentifier(this, QStringLiteral("advisor.note"));
    }
};

}  // namespace

// The constructor for normal use: it delegates with the live application lookup and launcher,
// which the other constructor lets a caller replace.
AdvisorConversation::AdvisorConversation(AgentCoordinator& agent, std::shared_ptr<AgentState> state,
                                         AdvisorActionHandler actions, const platform::Clock& clock, QWidget* parent)
    : AdvisorConversation(agent, std::move(state), std::move(actions), clock,
                          Environment{OwnerAppLookup::live(), &AdvisorOwnerApp::launchEntry}, parent)
{
}

AdvisorConversation::AdvisorConversation(AgentCoordinator& agent, std::shared_ptr<AgentState> state,
                                         AdvisorActionHandler actions, const platform::Clock& clock,
                                         Environment environment, QWidget* parent)
    : QWidget(parent), agent_(agent), state_(std::move(state)), actions_(std::move(actions)), clock_(clock),
      environment_(std::move(environment))
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.conversation"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    // Its rows and controls take the keyboard; the area itself is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    body_ = new QWidget(scroll_);
    column_ = new QVBoxLayout(body_);
    // The conversation is exactly as wide as the pane (there is no
    // sideways scrolling): a row that cannot shrink far enough is cut
    // inside its own card instead of widening every row, which would push
    // wrapped text, bubbles and buttons past the pane's edge.
    body_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column_->setSizeConstraint(QLayout::SetNoConstraint);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(16);

    availability_ = new AdvisorNoticeCard("sparkles", QString(), body_);
    column_->addWidget(availability_);
    storage_ = new AdvisorNoticeCard("externaldrive.badge.exclamationmark", QString(), body_);
    setAdvisorIdentifier(storage_, QStringLiteral("advisor.storage"));
    column_->addWidget(storage_);

    // Keeps the fact card's place above the loading row: the card is made only when facts first
    // arrive, long after the rows below it were added.
    factSlot_ = new QVBoxLayout;
    factSlot_->setContentsMargins(0, 0, 0, 0);
    column_->addLayout(factSlot_);
    factsLoading_ = new AdvisorStatusRow(QStringLiteral("Reading what Brackwyn knows about this item…"), body_);
    setAdvisorIdentifier(factsLoading_, QStringLiteral("advisor.factsLoading"));
    column_->addWidget(factsLoading_);

    // The quaternary fill at half opacity.
    changes_ = new RoundedPanel(ThemeColors::withOpacity(QColor(Qt::white), 0.05), std::nullopt, 10, body_);
    setAdvisorIdentifier(changes_, QStringLiteral("advisor.changes"));
    auto* changesLayout = new QVBoxLayout(changes_);
    changesLayout->setContentsMargins(10, 10, 10, 10);
    changesLayout->addWidget(iconRow("clock.arrow.circlepath", ThemeColors::textSecondary(), changesText_, changes_));
    column_->addWidget(changes_);

    earlierToggle_ = new QPushButton(body_);
    earlierToggle_->setFlat(true);
    earlierToggle_->setFont(textFont(TextStyle::callout));
    earlierToggle_->setCursor(Qt::PointingHandCursor);
    setAdvisorIdentifier(earlierToggle_, QStringLiteral("advisor.earlierToggle"));
    connect(earlierToggle_, &QPushButton::clicked, this, [this] { setShowsEarlier(!showsEarlier_); });
    column_->addWidget(earlierToggle_, 0, Qt::AlignLeft);
    // The argument decides for good whether a column's rows are drawn dimmed and whether one of
    // them can be the latest.
    earlier_ = makeColumn(false);
    column_->addWidget(earlier_);
    breakLine_ = new QWidget(body_);
    setAdvisorIdentifier(breakLine_, QStringLiteral("advisor.conversationBreak"));
    auto* breakRow = flatRow(breakLine_, 8);
    breakRow->addWidget(divider(breakLine_), 1, Qt::AlignVCenter);
    breakText_ = plainLabel(QString(), textFont(TextStyle::caption), ThemeColors::textTertiary(), breakLine_);
    breakText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    breakRow->addWidget(breakText_, 0, Qt::AlignVCenter);
    breakRow->addWidget(divider(breakLine_), 1, Qt::AlignVCenter);
    column_->addWidget(breakLine_);

    current_ = makeColumn(true);
    column_->addWidget(current_);

    checking_ = new AdvisorStatusRow(QStringLiteral("Checking the latest facts…"), body_);
    column_->addWidget(checking_);
    typing_ = new AdvisorTypingIndicator(body_);
    column_->addWidget(typing_);
    partial_ = new AdvisorPartialCard(PartialAnswer{}, body_);
    column_->addWidget(partial_);

    notice_ = iconRow("exclamationmark.bubble", ThemeColors::caution(), noticeText_, body_);
    setAdvisorIdentifier(notice_, QStringLiteral("advisor.notice"));
    column_->addWidget(notice_);

    // When the rows are shorter than the viewport, fitBody makes the body taller than they need;
    // the stretch takes the rest, so the rows stay at the top.
    column_->addStretch(1);
    bottom_ = new QWidget(body_);
    bottom_->setFixedHeight(1);
    setAdvisorIdentifier(bottom_, QString::fromLatin1(AdvisorScroll::bottomAnchor.data(),
                                                      static_cast<qsizetype>(AdvisorScroll::bottomAnchor.size())));
    column_->addWidget(bottom_);
    scroll_->setWidget(body_);
    // eventFilter watches the viewport for resizes and the two columns for moves.
    scroll_->viewport()->installEventFilter(this);
    earlier_->installEventFilter(this);
    current_->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The person scrolled: the view stays where they put it, and
        // follows the end again once they are back at it.
        if (!settingScroll_) followsEnd_ = value >= scroll_->verticalScrollBar()->maximum();
        // Whoever moved the bar, other rows may be in sight now, so both columns look again at
        // what they show.
        earlier_->follow();
        current_->follow();
    });

    // Run after the whole column is built, because these methods write to widgets made above. The
    // signals connected below report only later changes.
    refreshNotices();
    refreshFacts();
    refreshChanges();
    refreshMessages();
    refreshProgress();
    refreshNotice();

    connect(&agent_, &AgentCoordinator::availabilityChanged, this, [this] {
        refreshNotices();
        // What the rows offer follows the model's coming and going.
        refreshMessages();
    });
    connect(&agent_, &AgentCoordinator::storageErrorChanged, this, &AdvisorConversation::refreshNotices);
    AgentState* s = state_.get();
    // Follow-ups and the staging shown on replies are worked out from the facts, so the rows are
    // refreshed with them.
    connect(s, &AgentState::factsChanged, this, [this] {
        refreshFacts();
        refreshMessages();
    });
    connect(s, &AgentState::changesChanged, this, &AdvisorConversation::refreshChanges);
    // The changes panel and the checking row both depend on whether there are messages at all, so
    // a new message can make either appear.
    connect(s, &AgentState::messagesChanged, this, [this] {
        refreshMessages();
        refreshChanges();
        refreshProgress();
        scrollToBottom(true);
    });
    connect(s, &AgentState::phaseChanged, this, [this] {
        refreshFacts();
        refreshProgress();
        scrollToBottom(true);
    });
    connect(s, &AgentState::partialChanged, this, [this] {
        refreshProgress();
        const std::optional<std::string> text =
            state_->partial() ? std::optional<std::string>(state_->partial()->answer) : std::nullopt;
        // A partial answer can change without its text changing. Only new text, or text appearing
        // or going away, moves the view, and then without animation.
        if (text != lastPartialText_) {
            lastPartialText_ = text;
            scrollToBottom(false);
        }
    });
    connect(s, &AgentState::noticeChanged, this, &AdvisorConversation::refreshNotice);
    connect(&AdvisorScroll::Notifier::instance(), &AdvisorScroll::Notifier::advisorScrollToBottom, this,
            [this] { scrollToBottom(true); });
    // The starting point for that comparison, so a partial answer already under way does not count
    // as new text.
    lastPartialText_ = state_->partial() ? std::optional<std::string>(state_->partial()->answer) : std::nullopt;
}

AdvisorConversation::~AdvisorConversation() = default;

void AdvisorConversation::refreshNotices()
{
    const AgentAvailability& availability = agent_.availability();
    // The notice is optional, and an absent one is unequal to any message, so then the
    // availability alone decides.
    const std::string message = availability.message();
    // The sentence is said once: while a refused question's notice repeats
    // it at the end of the conversation, where the person looks after
    // asking, it leaves the top.
    const bool shows = availability.kind() != AgentAvailability::Kind::available && state_->notice() != message;
    availability_->setVisible(shows);
    if (shows) availability_->set("sparkles", QString::fromStdString(message));
    storage_->setVisible(agent_.storageError().has_value());
    if (agent_.storageError())
        storage_->set("externaldrive.badge.exclamationmark", displayText(*agent_.storageError()));
}

void AdvisorConversation::refreshFacts()
{
    const std::optional<ItemFacts>& facts = state_->facts();
    if (facts) {
        // The card is made once and then kept: facts that go away hide it, and facts that return
        // fill the same card again.
        if (!factCard_) {
            factCard_ = new AdvisorFactCard(*facts, body_);
            factSlot_->addWidget(factCard_);
        } else {
            factCard_->setFacts(*facts);
        }
    }
    if (factCard_) factCard_->setVisible(facts.has_value());
    // Needs both conditions: facts already shown stay without a loading row while the item is
    // prepared again.
    factsLoading_->setVisible(!facts && state_->phase() == AgentPhase::preparing);
}

void AdvisorConversation::refreshChanges()
{
    const std::optional<ChangeSummary>& changes = state_->changes();
    // Changes alone are not enough. In a conversation without messages the panel stays hidden,
    // however much the item has changed.
    const bool shows = changes && ConversationRows::hasChanges(*changes) && !state_->messages().empty();
    changes_->setVisible(shows);
    if (shows) changesText_->setText(displayText(changes->text(clock_.now())));
}

std::optional<AdvisorAnswer::FollowUp> AdvisorConversation::followUpFor(bool isLatest) const
{
    if (!isLatest) return std::nullopt;
    // Replies that are plain text have no answer to plan from. The planner gets a blank one of
    // medium confidence, so its follow-up comes from the item's facts and its staging.
    AdvisorAnswer empty;
    empty.confidence = AdvisorAnswer::Confidence::medium;
    AdvisorStagingState staging = AdvisorStagingState::notStaged();
    if (state_->facts() && agent_.collector()) staging = agent_.collector()->stagingState(state_->facts()->path);
    return ConversationRows::answerableFollowUp(FollowUpPlanner::followUp(empty, state_->facts(), state_->facts(), staging),
                                                *state_, modelAnswers());
}

bool AdvisorConversation::modelAnswers() const
{
    return agent_.availability().kind() == AgentAvailability::Kind::available;
}

// Asked as a follow-up, just as answerableFollowUp tested the choice; with another flag the router
// might decide differently.
void AdvisorConversation::askChoice(const QString& choice) { agent_.ask(choice.toStdString(), true, std::nullopt); }

QWidget* AdvisorConversation::makeRow(const MessageRowSpec& spec, bool current, QWidget* parent)
{
    const ChatMessage& message = spec.message;
    QWidget* row = nullptr;
    switch (message.role) {
    case ChatMessage::Role::user: row = new AdvisorUserBubble(displayText(message.text), parent); break;
    case ChatMessage::Role::assistant:
        if (message.answer) {
            // Only the id is kept. At the click the message is looked up in the state again, so
            // the action works on its present facts, and a message that is gone by then does
            // nothing.
            const QUuid id = message.id;
            AdvisorReplyCard::Callbacks callbacks;
            callbacks.onChoice = [this](const QString& choice) { askChoice(choice); };
            callbacks.onAction = [this, id](AdvisorAnswer::Action action) {
                for (const ChatMessage& m : state_->messages())
                    if (m.id == id) return route(action, m);
            };
            callbacks.onCandidate = [this](const CleanupCandidate& candidate) {
                agent_.ask(ConversationRows::candidateQuestion(candidate), false, candidate);
            };
            auto* card = new AdvisorReplyCard(*message.answer, message.toolCalls, message.date, spec.isLatest,
                                              std::move(callbacks), parent);
            // Whatever is set on a card after its construction is set in updateRow as well;
            // otherwise a card that is kept would go on showing the old value.
            card->setCandidatesAskable(spec.modelAnswers);
            card->setStagingState(stagingOf(message));
            row = card;
        } else {
            row = new AdvisorChatBubble(displayText(message.text), spec.followUp,
                                        [this](const QString& choice) { askChoice(choice); }, parent);
        }
        break;
    case ChatMessage::Role::note: {
        auto* note = new NoteRow(parent);
        note->setText(displayText(message.text));
        row = note;
        break;
    }
    }
    if (!current) {
        // Earlier messages are drawn dimmed.
        auto* dim = new QGraphicsOpacityEffect(row);
        dim->setOpacity(0.75);
        row->setGraphicsEffect(dim);
    }
    return row;
}

bool AdvisorConversation::updateRow(QWidget* row, const MessageRowSpec& spec)
{
    const ChatMessage& message = spec.message;
    // A reply that gained or lost its answer changes kind.
    const bool isCard = qobject_cast<AdvisorReplyCard*>(row) != nullptr;
    // A plain bubble whose message now has an answer gives false against true, so the method
    // returns false: this widget cannot show the spec. The other way round, a card without an
    // answer is refused too.
    if (message.role == ChatMessage::Role::assistant && isCard != message.answer.has_value()) return false;
    if (auto* reply = qobject_cast<AdvisorReplyCard*>(row)) {
        reply->setIsLatest(spec.isLatest);
        reply->setCandidatesAskable(spec.modelAnswers);
        if (message.answer) reply->setAnswer(*message.answer, message.toolCalls, message.date);
        reply->setStagingState(stagingOf(message));
    } else if (auto* bubble = qobject_cast<AdvisorChatBubble*>(row)) {
        bubble->setText(displayText(message.text));
        bubble->setFollowUp(spec.followUp);
    } else if (auto* user = qobject_cast<AdvisorUserBubble*>(row)) {
        user->setText(displayText(message.text));
    } else if (auto* label = qobject_cast<QLabel*>(row)) {
        label->setText(displayText(message.text));
    }
    return true;
}

std::vector<MessageRowSpec> AdvisorConversation::rowSpecs(std::vector<ChatMessage> messages, bool current) const
{
    // Taken from the state's whole list, not from the list passed in. In an empty conversation the
    // id is null, and the test below lets a null id match nothing.
    const QUuid latest = state_->messages().empty() ? QUuid() : state_->messages().back().id;
    const bool answers = modelAnswers();
    std::vector<MessageRowSpec> specs;
    specs.reserve(messages.size());
    for (ChatMessage& message : messages) {
        if (message.isNewConversationNote()) continue;
        MessageRowSpec spec;
        spec.isLatest = current && !latest.isNull() && message.id == latest;
        spec.modelAnswers = answers;
        // Replies with an answer carry their follow-up inside it, where offeredAnswer filters it;
        // plain text replies get theirs from followUpFor.
        if (message.role == ChatMessage::Role::assistant && !message.answer) spec.followUp = followUpFor(spec.isLatest);
        // Offered only where it gets an answer now.
        if (message.answer) message.answer = ConversationRows::offeredAnswer(std::move(*message.answer), *state_, answers);
        // Moved last, because the lines above still read the message.
        spec.message = std::move(message);
        specs.push_back(std::move(spec));
    }
    return specs;
}

AdvisorMessageColumn* AdvisorConversation::makeColumn(bool current)
{
    AdvisorMessageColumn::Delegate delegate;
    delegate.make = [this, current](const MessageRowSpec& spec, QWidget* parent) {
        return makeRow(spec, current, parent);
    };
    delegate.update = [this](QWidget* row, const MessageRowSpec& spec) { return updateRow(row, spec); };
    // An opened list of tool calls is something the person did to the widget. The specs made by
    // rowSpecs do not carry it, so the column has to ask the row itself.
    delegate.holdsState = [](const QWidget* row) {
        const auto* reply = qobject_cast<const AdvisorReplyCard*>(row);
        return reply && reply->toolsExpanded();
    };
    // The column is made before its member is set: it asks for its view
    // only once shown.
    delegate.view = [this, current] { return viewFor(current ? current_ : earlier_); };
    delegate.measured = [this](int shift, bool duringLayout) { rowsMeasured(shift, duringLayout); };
    return new AdvisorMessageColumn(16, std::move(delegate), body_);
}

void AdvisorConversation::refreshMessages()
{
    // Both columns are given complete lists each time, so a message that moves from the current
    // conversation to the earlier one needs no step of its own.
    std::vector<ChatMessage> folded = ConversationRows::foldedMessages(*state_);
    const bool hasEarlier = !folded.empty();
    earlierToggle_->setVisible(hasEarlier);
    breakLine_->setVisible(hasEarlier);
    if (hasEarlier) {
        const bool open = showsEarlier_;
        earlierToggle_->setText(ConversationRows::earlierToggleText(folded, open));
        earlierToggle_->setIcon(Symbols::icon(open ? "chevron.up" : "clock.arrow.circlepath"));
        breakText_->setText(ConversationRows::breakLineText(*state_).value_or(QString()));
    }
    earlier_->setVisible(hasEarlier && showsEarlier_);
    // While folded the column gets an empty list, so no specs are worked out for messages nobody
    // sees.
    earlier_->setRows(hasEarlier && showsEarlier_ ? rowSpecs(std::move(folded), false) : std::vector<MessageRowSpec>{});
    current_->setRows(rowSpecs(state_->currentMessages(), true));
}

AdvisorStagingState AdvisorConversation::stagingOf(const ChatMessage& message) const
{
    // The message's own facts come first, so a reply shows the staging of the path it was given
    // for; the conversation's facts serve messages without any.
    const std::optional<ItemFacts>& facts = message.facts ? message.facts : state_->facts();
    if (!facts || !agent_.collector()) return AdvisorStagingState::notStaged();
    return agent_.collector()->stagingState(facts->path);
}

void AdvisorConversation::refreshStaging()
{
    // The rows keep their specs (the messages did not change): each built
    // reply card is told directly; a card built later asks when it is made.
    for (AdvisorMessageColumn* column : {earlier_, current_})
        for (std::size_t i = 0; i < column->count(); ++i) {
            const ChatMessage& message = column->spec(i).message;
            // A message without a built row gives null here, and the cast passes null on, so it is
            // skipped like rows that are not reply cards.
            if (auto* card = qobject_cast<AdvisorReplyCard*>(column->row(message.id)))
                card->setStagingState(stagingOf(message));
        }
}

void AdvisorConversation::refreshProgress()
{
    const AgentPhase phase = state_->phase();
    // The checking row, the typing indicator and the partial card each need a different phase, so
    // at most one of them shows.
    checking_->setVisible(phase == AgentPhase::preparing && !state_->messages().empty());
    typing_->setVisible(phase == AgentPhase::thinking);
    // The answering phase can begin before there is any partial text; the card waits for it, so it
    // is never filled from an empty optional.
    const bool partial = phase == AgentPhase::answering && state_->partial().has_value();
    partial_->setVisible(partial);
    if (partial) partial_->setPartial(*state_->partial());
}

void AdvisorConversation::refreshNotice()
{
    notice_->setVisible(state_->notice().has_value());
    noticeText_->setText(state_->notice() ? displayText(*state_->notice()) : QString());
    // Whether the card at the top repeats its sentence depends on the notice, so it is decided
    // again here.
    refreshNotices();
}

void AdvisorConversation::setShowsEarlier(bool shows)
{
    // The same value again would refresh all rows for nothing.
    if (shows == showsEarlier_) return;
    showsEarlier_ = shows;
    refreshMessages();
}

void AdvisorConversation::route(AdvisorAnswer::Action action, const ChatMessage& message)
{
    // A copy, not a reference: the request and the calls below can change the state from which the
    // message and these facts come.
    const std::optional<ItemFacts> facts = message.facts ? message.facts : state_->facts();
    // Without facts nothing happens, not even the request.
    if (!facts) return;
    const Date now = clock_.now();
    const DiskNode item = facts->asDiskNode(now);
    // The coordinator hears of the request before the action is carried out, and also when the
    // matching handler is not set.
    agent_.request(action);
    using A = AdvisorAnswer::Action;
    switch (action) {
    case A::addToCollector:
        if (actions_.addToCollector) actions_.addToCollector(item);
        break;
    case A::addSafeParts:
        // The folder itself is not handed over, only its safe parts, one call for each.
        if (actions_.addToCollector)
            for (const DiskNode& child : ConversationRows::safePartNodes(*facts, now)) actions_.addToCollector(child);
        break;
    case A::revealInFinder:
        if (actions_.reveal) actions_.reveal(item);
        break;
    case A::quickLook:
        if (actions_.quickLook) actions_.quickLook(item);
        break;
    case A::openOwnerApp:
        // Facts can name an owner without an identifier; then there is nothing to open.
        if (facts->ownerApp && facts->ownerApp->bundleID)
            AdvisorOwnerApp::open(*facts->ownerApp->bundleID, environment_.ownerApps, environment_.launch);
        break;
    case A::showLargestInside: agent_.ask(ConversationRows::largestInsideQuestion, false, std::nullopt); break;
    case A::removeFromCollector:
        if (agent_.collector()) (void)agent_.collector()->unstage(facts->path);
        break;
    case A::openCollector:
        if (agent_.collector()) agent_.collector()->openCollector();
        break;
    }
}

QStringList AdvisorConversation::rowNames() const
{
    QStringList names;
    // The names come in layout order and reach one level into a nested layout, which is how the
    // fact card in its slot is found.
    for (int i = 0; i < column_->count(); ++i) {
        QLayoutItem* item = column_->itemAt(i);
        // isHidden tells only whether the widget itself was hidden. isVisible would be false for
        // each row as long as the window is not shown.
        if (item->widget() && !item->widget()->isHidden()) names << item->widget()->objectName();
        if (item->layout())
            for (int j = 0; j < item->layout()->count(); ++j)
                if (QWidget* w = item->layout()->itemAt(j)->widget(); w && !w->isHidden()) names << w->objectName();
    }
    return names;
}

std::vector<QWidget*> AdvisorConversation::messageRows() const { return current_->builtRows(); }

std::vector<QWidget*> AdvisorConversation::earlierRows() const { return earlier_->builtRows(); }

QPushButton* AdvisorConversation::earlierToggle() const { return earlierToggle_->isHidden() ? nullptr : earlierToggle_; }

bool AdvisorConversation::isAtBottom() const
{
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // When there is nothing to scroll, value and maximum are equal, and this counts as the bottom.
    return bar->value() == bar->maximum();
}

void AdvisorConversation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A conversation opens at its end.
    scrollToBottom(false);
}

bool AdvisorConversation::eventFilter(QObject* watched, QEvent* event)
{
    // A taller or shorter viewport shows other rows without the body's
    // width changing.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        earlier_->follow();
        current_->follow();
    }
    // What is above a column (the item's facts, a notice) took another
    // height, at another width or with other facts: the column moved in the
    // body. When the view's top edge is in that column, the view moves with
    // it, so what it shows stays where it is on screen, as it does when
    // rows above are measured again.
    if ((watched == earlier_ || watched == current_) && event->type() == QEvent::Move && placed_ && !followsEnd_) {
        const auto* move = static_cast<QMoveEvent*>(event);
        const auto* column = static_cast<QWidget*>(watched);
        // The bar has not been corrected for the move yet, so its value is compared with the
        // column's old position, not the new one.
        const int viewTop = scroll_->verticalScrollBar()->value();
        const int oldTop = move->oldPos().y();
        // A column at 300 with a height of 500 holds view tops from 300 to 799. The current column
        // has no lower limit, so the view also moves with it when its top is among the rows below.
        const bool viewInColumn = viewTop >= oldTop && (viewTop < oldTop + column->height() || column == current_);
        // A move from 300 to 340 reports a shift of 40. An old top of 0 is a column not laid out
        // before, since the body's top margin keeps a placed one at 16 or lower down the page.
        if (oldTop > 0 && viewInColumn && move->pos().y() != oldTop) rowsMeasured(move->pos().y() - oldTop, true);
    }
    // The filter only watches; the event goes on to its widget.
    return QWidget::eventFilter(watched, event);
}

AdvisorMessageColumn::View AdvisorConversation::viewFor(const AdvisorMessageColumn* column) const
{
    AdvisorMessageColumn::View view;
    const QWidget* viewport = scroll_->viewport();
    // Until the scroll area has sized the body to the viewport, the
    // columns' widths are not the ones their rows will have.
    if (!column || !viewport->isAncestorOf(column) || viewport->width() <= 0 || body_->width() != viewport->width())
        return view;
    // The rows get the viewport's width without the body's margins: 400 leaves 400 - 16 - 16 =
    // 368.
    const QMargins margins = column_->contentsMargins();
    view.width = viewport->width() - margins.left() - margins.right();
    // The viewport's rectangle in the column's own coordinates: scrolled to 500, with the column
    // at 300, it starts at 200. Before the first placement the bar's position means nothing, so no
    // area is given.
    if (placed_) view.shown = QRect(column->mapFrom(viewport, QPoint(0, 0)), viewport->size());
    // Only the current column ends at the bottom of the conversation, so only it is told to keep
    // to the end.
    view.end = followsEnd_ && column == current_;
    view.endHeight = viewport->height();
    return view;
}

void AdvisorConversation::rowsMeasured(int shift, bool duringLayout)
{
    // Shifts add up until settle takes them: 10 and then -4 move the bar once, by 6.
    pendingShift_ += shift;
    if (!duringLayout) return settle();
    // Not inside the layout that is placing the columns: right after it.
    if (settleQueued_) return;
    // However many rows report during one layout, a single settle is queued. The flag falls before
    // that call, so a report made inside it can queue the next one.
    settleQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
        settleQueued_ = false;
        settle();
    }, Qt::QueuedConnection);
}

void AdvisorConversation::settle()
{
    // Fitting the body or moving the bar can make the columns measure more rows, which leads back
    // here. The inner call only leaves a mark, and the outer loop goes round once more.
    if (settling_) {
        settleAgain_ = true;
        return;
    }
    settling_ = true;
    // The limit ends the loop even if each round brings new measurements.
    for (int round = 0; round < 8; ++round) {
        settleAgain_ = false;
        fitBody();
        QScrollBar* bar = scroll_->verticalScrollBar();
        // Taken and set to zero before the bar moves, so a shift reported by that very move is
        // kept for the next round.
        const int shift = std::exchange(pendingShift_, 0);
        const bool animating = scrollAnimation_ && scrollAnimation_->state() == QAbstractAnimation::Running;
        // At the end the position is absolute, so the shift just taken is not needed. A running
        // animation is left alone, because its finish handler goes to the newest maximum.
        if (followsEnd_ && placed_) {
            if (!animating) setScroll(bar->maximum());
        } else if (shift != 0) {
            // The content above the view grew or shrank by this much; moving the bar along keeps
            // the same rows in the same place on screen.
            setScroll(bar->value() + shift);
        }
        if (!settleAgain_) break;
    }
    settling_ = false;
}

void AdvisorConversation::fitBody()
{
    // The body at the viewport's width and the height its rows need (at
    // least the viewport's), as the scroll area sizes it, so that the bar's
    // range is current now; adjustSize() would first lay the whole body out
    // at its preferred width and then again at this one.
    const bool wasSetting = std::exchange(settingScroll_, true);
    // A new size changes the bar's range and can change its value. With settingScroll_ up, that is
    // not taken for the person scrolling, so followsEnd_ keeps its value.
    if (QLayout* layout = body_->layout()) layout->activate();
    const QSize viewport = scroll_->viewport()->size();
    // Rows needing 1200 in a viewport of 500 make a body of 1200, and the bar runs to 700. Rows
    // needing 300 still make a body of 500, and nothing scrolls.
    const int height = std::max(body_->heightForWidth(viewport.width()), viewport.height());
    if (body_->size() != QSize(viewport.width(), height)) body_->resize(viewport.width(), height);
    settingScroll_ = wasSetting;
}

void AdvisorConversation::setScroll(int value)
{
    const bool wasSetting = std::exchange(settingScroll_, true);
    // The bar emits valueChanged inside this call, while the flag is up. Afterwards the old flag
    // is restored rather than cleared, because a caller may have raised it already.
    scroll_->verticalScrollBar()->setValue(value);
    settingScroll_ = wasSetting;
}

void AdvisorConversation::scrollToBottom(bool animated)
{
    // The request is counted at once, but the scroll itself waits for the event loop. With this
    // object as the timer's context, a conversation destroyed before then is not touched.
    ++scrollRequests_;
    // After the layout has taken the new rows in.
    QTimer::singleShot(0, this, [this, animated] {
        // A request for the bottom also takes up following again, even if the person had scrolled
        // away.
        followsEnd_ = true;
        // The fit comes before the maximum is read; otherwise the target would be the end as it
        // was without the new rows.
        fitBody();
        placed_ = true;
        QScrollBar* bar = scroll_->verticalScrollBar();
        const int target = bar->maximum();
        // Two animations at once would pull the bar to different places in turn.
        if (scrollAnimation_) scrollAnimation_->stop();
        if (!animated || Motion::reduceMotion()) {
            setScroll(target);
            return;
        }
        QVariantAnimation* animation = Motion::spring(0.25, 0.85, this);
        scrollAnimation_ = animation;
        // Each step goes through setScroll, so the animation's own movement does not count as the
        // person's.
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setScroll(value.toInt()); });
        // The target was fixed at the start. The flag is checked because the person may have
        // scrolled away in the meantime, and then the view stays where it is.
        connect(animation, &QVariantAnimation::finished, this, [this] {
            // Rows measured on the way may have moved the end.
            if (followsEnd_) setScroll(scroll_->verticalScrollBar()->maximum());
        });
        connect(animation, &QVariantAnimation::finished, animation, &QObject::deleteLater);
        Motion::run(animation, bar->value(), target);
    });
}

}  // namespace brackwyn

#include "moc_AdvisorConversation.cpp"
