// Divo Zoruziv's panel, conversation, composer, header and history over a
// real coordinator: the scripted model, a recording usage sink, a real
// chat store in a temporary data folder, the data source over a scanned
// temporary folder and a manual clock; the Collector is the real one with
// its cleanup service, reached through the bridge.

#include "assistant/ModelTestSupport.h"
#include "assistant/model/ChatStore.h"
#include "assistant/model/FoundationAdvisorModel.h"
#include "assistant/model/RepetitionGuard.h"
#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerTestSupport.h"
#include "platform/Uuid.h"
#include "ui/advisor/AdvisorAvatar.h"
#include "ui/advisor/AdvisorBadges.h"
#include "ui/advisor/AdvisorComposer.h"
#include "ui/advisor/AdvisorConversation.h"
#include "ui/advisor/AdvisorFactCard.h"
#include "ui/advisor/AdvisorHeader.h"
#include "ui/advisor/AdvisorMessageColumn.h"
#include "ui/advisor/AdvisorReplyCard.h"
#include "ui/advisor/CollectorAdvisorBridge.h"
#include "ui/advisor/DivoZoruzivPanel.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/NodeMetadataSection.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/Motion.h"
#include "ui/kit/WrappingLabel.h"
#include "ui/window/PaneLayout.h"
#include "platform/LocalModelServer.h"
#include "support/FakeChatServer.h"
#include "support/LayoutAudit.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace brackwyn::testing;
using namespace std::chrono_literals;

namespace {

using Role = ChatMessage::Role;
using Event = std::pair<BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters>;

class AdvisorPanelTest : public ExplorerTest {
protected:
    AdvisorPanelTest()
        : scanned([](TempDir& dir) {
              dir.write("photos/a.jpg", std::string(5000, 'p'));
              dir.write("cache/blob", std::string(3000, 'c'));
              dir.write("notes.txt", "n");
              dir.write("downloads/debian-12.5.0-amd64-netinst.iso", "iso");
              dir.mkdir("empty");
          }),
          source(scanned.source.get(), [](AgentDataSource*) {})
    {
        Motion::setReduceMotion(true);
        collector = std::make_unique<CollectorViewModel>(std::make_shared<CleanupService>());
        make();
    }

    ~AdvisorPanelTest() override
    {
        panel.reset();
        coordinator.reset();
        agentModel.reset();
        Motion::setReduceMotion(false);
    }

    void start(std::string modelKind = "scripted", std::optional<std::string> url = std::nullopt)
    {
        AgentConfig config;
        config.modelKind = std::move(modelKind);
        startWith(chooseAdvisorModel(config, *source, nullptr), std::move(url), config);
    }

    void startWith(std::shared_ptr<AdvisorModel> answering, std::optional<std::string> url = std::nullopt,
                   const AgentConfig& config = AgentConfig())
    {
        agentModel = std::move(answering);
        coordinator = std::make_unique<AgentCoordinator>(
            config, source, agentModel, clock, url.value_or(data.file("agent.sqlite")),
            [this](BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) {
                events.emplace_back(event, std::move(parameters));
            });
        coordinator->setCollector(std::make_shared<CollectorAdvisorBridge>(collector.get(), model.get(), clock));
        EXPECT_TRUE(waitFor([&] { return coordinator->hasCheckedAvailability(); }));
    }

    DiskNode node(const std::string& relative, bool isDirectory = true) const
    {
        const std::string path = scanned.path(relative);
        DiskNode n = DiskNode::item(path, relative.substr(relative.rfind('/') + 1));
        n.setIsDirectory(isDirectory);
        return n;
    }

    // The panel for a node, shown, and settled once its conversation is
    // idle with its facts.
    void showPanel(const DiskNode& n)
    {
        panel = std::make_unique<DivoZoruzivPanel>(*coordinator, n, handler(), clock);
        panel->resize(360, 760);
        panel->show();
        settleOn(n);
    }

    void settleOn(const DiskNode& n)
    {
        const std::string path = ScanTree::normalizePath(std::string(n.path()));
        EXPECT_TRUE(waitFor([&] {
            const auto& current = coordinator->current();
            return current && current->subject().path == path && current->facts() &&
                   current->phase() == AgentPhase::idle && panel->conversation() &&
                   panel->conversation()->state() == current;
        }));
        QCoreApplication::processEvents();
    }

    void drainStore()
    {
        auto marker = QtConcurrent::run(&coordinator->storeQueue(), [] {});
        EXPECT_TRUE(waitFor([&] { return marker.isFinished(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    AdvisorActionHandler handler()
    {
        return {[this](const DiskNode& n) { staged.emplace_back(n.path()); },
                [this](const DiskNode& n) { revealed.emplace_back(n.path()); },
                [this](const DiskNode& n) { previewed.emplace_back(n.path()); }};
    }

    int eventCount(BrackwynAnalyticsEvent event) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.first == event; }));
    }

    // The newest reply card the conversation shows.
    AdvisorReplyCard* lastReplyCard() const
    {
        AdvisorReplyCard* card = nullptr;
        for (QWidget* row : panel->conversation()->messageRows())
            if (auto* reply = qobject_cast<AdvisorReplyCard*>(row)) card = reply;
        return card;
    }

    // Types into the composer's field and presses Return.
    void type(const QString& text)
    {
        AdvisorField* field = panel->composer()->field();
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    ScannedSource scanned;
    std::shared_ptr<AgentDataSource> source;
    TempDir data;
    platform::ManualClock clock;
    std::shared_ptr<AdvisorModel> agentModel;
    std::unique_ptr<AgentCoordinator> coordinator;
    std::unique_ptr<CollectorViewModel> collector;
    std::unique_ptr<DivoZoruzivPanel> panel;
    std::vector<Event> events;
    std::vector<std::string> staged, revealed, previewed;
};

// --- panel ---------------------------------------------------------------------------

TEST_F(AdvisorPanelTest, OpensItsItemOnShowAndOnANewIdentifierOnly)
{
    start();
    panel = std::make_unique<DivoZoruzivPanel>(*coordinator, node("photos"), handler(), clock);
    EXPECT_EQ(panel->objectName(), "advisor.panel");
    EXPECT_EQ(panel->body(), DivoZoruzivPanel::Body::spinner);
    EXPECT_EQ(panel->opens(), 0);
    panel->resize(360, 760);
    panel->show();
    EXPECT_EQ(panel->opens(), 1);
    settleOn(node("photos"));
    EXPECT_EQ(panel->body(), DivoZoruzivPanel::Body::conversation);
    ASSERT_NE(panel->composer(), nullptr);

    // The same item with another size: no new open, same conversation.
    AdvisorConversation* conversation = panel->conversation();
    DiskNode resized = node("photos");
    resized.setSize(123456);
    panel->setNode(resized);
    EXPECT_EQ(panel->opens(), 1);
    EXPECT_EQ(panel->conversation(), conversation);

    // Another item: a fresh conversation and composer; no draft moves.
    QTest::keyClicks(panel->composer()->field(), "half typed");
    panel->setNode(node("cache"));
    EXPECT_EQ(panel->opens(), 2);
    settleOn(node("cache"));
    EXPECT_NE(panel->conversation(), conversation);
    EXPECT_EQ(panel->composer()->draft(), "");

    // A synthetic node opens nothing: the panel keeps what is current.
    DiskNode hidden("::hidden", "Hidden Space", "::hidden");
    panel->setNode(hidden);
    QCoreApplication::processEvents();
    EXPECT_EQ(coordinator->current()->subject().name, "cache");

    // The history replaces the conversation, also without a current one.
    coordinator->setIsShowingHistory(true);
    EXPECT_EQ(panel->body(), DivoZoruzivPanel::Body::history);
    ASSERT_NE(panel->history(), nullptr);
    EXPECT_EQ(panel->conversation(), nullptr);
    coordinator->setIsShowingHistory(false);
    EXPECT_EQ(panel->body(), DivoZoruzivPanel::Body::conversation);
}

// The inspector's Divo Zoruziv tab hosts the panel: built when the tab is
// shown, handed later selections, dropped when Info is chosen.
TEST_F(AdvisorPanelTest, InspectorTabOpensTheItemsConversation)
{
    start();
    InspectorTab tab = InspectorTab::advisor;
    platform::ManualScheduler scheduler;
    InspectorView view(node("photos"), tab, [&](InspectorTab chosen) { tab = chosen; }, {},
                       {coordinator.get(), &scheduler, &clock, {}});
    view.resize(360, 760);
    view.show();
    ASSERT_NE(view.advisorPanel(), nullptr);
    EXPECT_EQ(view.details(), nullptr);
    const auto subjectIs = [&](const std::string& relative) {
        const std::string path = ScanTree::normalizePath(scanned.path(relative));
        return waitFor([&] { return coordinator->current() && coordinator->current()->subject().path == path; });
    };
    EXPECT_TRUE(subjectIs("photos"));
    DivoZoruzivPanel* panelShown = view.advisorPanel();
    view.setNode(node("cache"));
    EXPECT_EQ(view.advisorPanel(), panelShown);
    EXPECT_TRUE(subjectIs("cache"));

    // A synthetic item keeps the panel; the coordinator opens nothing.
    view.setNode(DiskNode("::hidden", "Hidden Space", "::hidden"));
    QCoreApplication::processEvents();
    EXPECT_NE(view.advisorPanel(), nullptr);
    EXPECT_EQ(coordinator->current()->subject().name, "cache");

    // Info drops the panel; coming back builds a new one.
    QTest::mouseClick(view.picker()->segment(InspectorTab::info), Qt::LeftButton);
    EXPECT_EQ(tab, InspectorTab::info);
    view.setActiveTab(tab);
    EXPECT_EQ(view.advisorPanel(), nullptr);
    EXPECT_NE(view.details(), nullptr);
    view.setActiveTab(InspectorTab::advisor);
    EXPECT_NE(view.advisorPanel(), nullptr);
}

TEST_F(AdvisorPanelTest, TypingAddItToTheCollectorStagesThroughTheBridge)
{
    start();
    showPanel(node("cache"));
    QSignalSpy drawer(model.get(), &ExplorerViewModel::isCollectorVisibleChanged);
    type("Add it to the Collector");
    EXPECT_EQ(panel->composer()->draft(), "");
    ASSERT_TRUE(waitFor([&] { return collector->count() == 1 && coordinator->current()->phase() == AgentPhase::idle; }));
    EXPECT_EQ(collector->stagedItems().front().node.path(), scanned.path("cache"));
    // The reply card of the action reply shows in the conversation.
    ASSERT_TRUE(waitFor([&] {
        const auto rows = panel->conversation()->messageRows();
        return rows.size() == 2 && qobject_cast<AdvisorReplyCard*>(rows.back());
    }));
    auto* card = qobject_cast<AdvisorReplyCard*>(panel->conversation()->messageRows().back());
    EXPECT_EQ(card->headerText(), "Collector");
    // Staging raised the drawer flag; "Open Collector" on the card then
    // changes nothing more.
    EXPECT_TRUE(model->isCollectorVisible());
    EXPECT_EQ(drawer.count(), 1);
    bool pressed = false;
    for (QAbstractButton* button : card->actionButtons())
        if (button->objectName() == "advisor.action.openCollector") {
            button->click();
            pressed = true;
        }
    EXPECT_TRUE(pressed);
    EXPECT_EQ(drawer.count(), 1);
    EXPECT_EQ(eventCount(BrackwynAnalyticsEvent::advisorAction), 1);
}

TEST_F(AdvisorPanelTest, AnEarlierAnswerStopsOfferingToStageWhatIsStaged)
{
    start();
    showPanel(node("cache"));
    type("Is this safe to delete?");
    QAbstractButton* add = nullptr;
    ASSERT_TRUE(waitFor([&] {
        if (coordinator->current()->phase() != AgentPhase::idle) return false;
        for (QWidget* row : panel->conversation()->messageRows())
            if (auto* card = qobject_cast<AdvisorReplyCard*>(row))
                for (QAbstractButton* button : card->actionButtons())
                    if (button->objectName() == "advisor.action.addToCollector") add = button;
        return add != nullptr;
    }));
    EXPECT_TRUE(add->isEnabled());
    // Staged elsewhere (the map's menu, a drop): the answer's button says
    // it is done once the window tells the conversation.
    const auto followUpChoices = [&] {
        QStringList choices;
        for (QWidget* row : panel->conversation()->messageRows())
            if (auto* card = qobject_cast<AdvisorReplyCard*>(row); card && card->followUpView())
                for (AdvisorChip* chip : card->followUpView()->chips()) choices << chip->choice();
        return choices;
    };
    ASSERT_TRUE(collector->insert(node("cache")));
    panel->conversation()->refreshStaging();
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(add->toolTip().contains("Already in the Collector"));
    // Its follow-up no longer offers to add it either.
    EXPECT_FALSE(followUpChoices().contains("Add it to the Collector")) << followUpChoices().join(", ").toStdString();
    collector->remove(collector->stagedItems().front().id());
    panel->conversation()->refreshStaging();
    EXPECT_TRUE(add->isEnabled());
}

TEST_F(AdvisorPanelTest, TheConversationFitsTheInspectorAtEveryWindowSize)
{
    start();
    showPanel(node("cache"));
    type("What is in this folder?");
    ASSERT_TRUE(waitFor([&] {
        if (coordinator->current()->phase() != AgentPhase::idle) return false;
        for (QWidget* row : panel->conversation()->messageRows())
            if (qobject_cast<AdvisorReplyCard*>(row)) return true;
        return false;
    }));
    for (const ScreenSize& size : screenSizes()) {
        SCOPED_TRACE(size.name);
        // The inspector's width in a window of that size, both panes shown.
        const PaneLayout layout = PaneLayout::solve(size.size.width(), true, true, PaneSizing::sidebar.defaultWidth,
                                                    PaneSizing::inspector.defaultWidth, PaneSizing::sidebar,
                                                    PaneSizing::inspector);
        panel->resize(static_cast<int>(layout.inspector), size.size.height() - 120);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        for (const std::string& problem : layoutProblems(*panel)) ADD_FAILURE() << problem;
    }
}

TEST_F(AdvisorPanelTest, ConversationRowsFollowTheState)
{
    start();
    showPanel(node("photos"));
    AdvisorConversation* conversation = panel->conversation();
    const auto state = coordinator->current();
    QStringList rows = conversation->rowNames();
    EXPECT_TRUE(rows.contains("advisor.facts"));
    EXPECT_FALSE(rows.contains("advisor.availability"));
    EXPECT_FALSE(rows.contains("advisor.changes"));
    EXPECT_FALSE(rows.contains("advisor.earlierToggle"));
    EXPECT_EQ(rows.back(), "conversationBottom");
    EXPECT_EQ(conversation->bottomAnchor()->height(), 1);

    // Phases: preparing with messages, thinking, answering with a partial.
    ChatMessage question(platform::Uuid::make(), 1, Role::user, "<b>x</b>\nsecond", std::nullopt, std::nullopt, {},
                         clock.now());
    state->appendMessage(question);
    state->setPhase(AgentPhase::preparing);
    EXPECT_TRUE(conversation->rowNames().contains("advisor.status"));
    EXPECT_FALSE(conversation->rowNames().contains("advisor.factsLoading"));
    state->setPhase(AgentPhase::thinking);
    EXPECT_FALSE(conversation->rowNames().contains("advisor.status"));
    EXPECT_TRUE(conversation->rowNames().contains("advisor.typing"));
    state->setPhase(AgentPhase::answering);
    auto* partialCard = conversation->findChild<AdvisorPartialCard*>();
    EXPECT_FALSE(partialCard->isVisibleTo(conversation));
    state->setPartial(PartialAnswer{std::nullopt, "Part"});
    EXPECT_TRUE(partialCard->isVisibleTo(conversation));
    EXPECT_EQ(partialCard->text(), "Part");
    state->setPartial(PartialAnswer{std::nullopt, "Partly done"});
    EXPECT_EQ(partialCard->text(), "Partly done");

    // A message row per message, keyed: a new message adds one row and
    // the user's row stays the same widget; the text shows literally.
    QWidget* userRow = conversation->messageRows().front();
    EXPECT_EQ(static_cast<AdvisorUserBubble*>(userRow)->text(), "<b>x</b>\nsecond");
    ChatMessage plain(platform::Uuid::make(), 1, Role::assistant, "Plain reply", std::nullopt, std::nullopt, {}, clock.now());
    state->setPartial(std::nullopt);
    state->setPhase(AgentPhase::idle);
    state->appendMessage(plain);
    ASSERT_EQ(conversation->messageRows().size(), 2u);
    EXPECT_EQ(conversation->messageRows().front(), userRow);
    // The latest plain reply offers the planner's follow-up.
    auto* bubble = qobject_cast<AdvisorChatBubble*>(conversation->messageRows().back());
    ASSERT_NE(bubble, nullptr);
    EXPECT_NE(bubble->followUpView(), nullptr);
    // A note after it: no longer the latest, no follow-up.
    ChatMessage note(platform::Uuid::make(), 2, Role::note, "Something noted", std::nullopt, std::nullopt, {}, clock.now());
    state->appendMessage(note);
    EXPECT_EQ(bubble->followUpView(), nullptr);

    // The notice.
    state->setNotice(std::string("Ask a question"));
    EXPECT_TRUE(conversation->rowNames().contains("advisor.notice"));

    // Changes: nothing to report shows nothing; a label change does.
    ChangeSummary nothing;
    state->setChanges(nothing);
    EXPECT_FALSE(conversation->rowNames().contains("advisor.changes"));
    ChangeSummary labelOnly;
    labelOnly.labelChanged = true;
    state->setChanges(labelOnly);
    EXPECT_TRUE(conversation->rowNames().contains("advisor.changes"));
}

TEST_F(AdvisorPanelTest, EarlierConversationFoldsBehindItsBreak)
{
    start();
    showPanel(node("photos"));
    const auto state = coordinator->current();
    const auto message = [&](Role role, std::string text) {
        return ChatMessage(platform::Uuid::make(), 1, role, std::move(text), std::nullopt, std::nullopt, {}, clock.now());
    };
    // Only a break: no toggle, no break line.
    state->setMessages({message(Role::note, "New conversation")});
    AdvisorConversation* conversation = panel->conversation();
    EXPECT_EQ(conversation->earlierToggle(), nullptr);
    EXPECT_FALSE(conversation->rowNames().contains("advisor.conversationBreak"));

    // Two breaks: the earlier part runs to the second; three questions.
    state->setMessages({message(Role::user, "q1"), message(Role::note, "New conversation"), message(Role::user, "q2"),
                        message(Role::assistant, "a2"), message(Role::user, "q3"),
                        message(Role::note, "New conversation"), message(Role::user, "now")});
    ASSERT_NE(conversation->earlierToggle(), nullptr);
    EXPECT_EQ(conversation->earlierToggle()->text(), "Earlier conversation · 3 questions");
    EXPECT_TRUE(conversation->rowNames().contains("advisor.conversationBreak"));
    EXPECT_TRUE(conversation->earlierRows().empty());
    conversation->earlierToggle()->click();
    EXPECT_EQ(conversation->earlierToggle()->text(), "Hide earlier conversation");
    EXPECT_EQ(conversation->earlierRows().size(), 4u);
    EXPECT_EQ(conversation->messageRows().size(), 1u);
    // Earlier plain replies never offer choices.
    for (QWidget* row : conversation->earlierRows()) {
        if (auto* bubble = qobject_cast<AdvisorChatBubble*>(row)) {
            EXPECT_EQ(bubble->followUpView(), nullptr);
        }
    }
}

// --- a long chat ------------------------------------------------------------------------

// A chat of `exchanges` questions, each answered by a cleanup plan of 8
// candidates, 3 reasons, 6 actions and 3 tool calls, oldest first.
std::vector<ChatMessage> longChat(int exchanges, const std::string& folder, Date date)
{
    std::vector<ChatMessage> messages;
    for (int e = 1; e <= exchanges; ++e) {
        AdvisorAnswer answer;
        answer.verdict = AdvisorAnswer::Verdict::partlySafe;
        answer.answer = "Answer " + std::to_string(e) + ": most of this folder is build output that comes back.";
        answer.reasons = {"build 1.2 GB rebuilt", "cache 800 MB downloaded again", "photos 300 MB yours"};
        answer.ifRemoved = "The next build takes longer once.";
        answer.actions = {AdvisorAnswer::Action::addToCollector,    AdvisorAnswer::Action::addSafeParts,
                          AdvisorAnswer::Action::revealInFinder,    AdvisorAnswer::Action::quickLook,
                          AdvisorAnswer::Action::showLargestInside, AdvisorAnswer::Action::openCollector};
        std::vector<CleanupCandidate> candidates;
        for (int i = 0; i < 8; ++i)
            candidates.push_back({"part" + std::to_string(i), folder + "/part" + std::to_string(i),
                                  (8 - i) * 150'000'000LL, true, SafetyLabel::safe, "Build output"});
        answer.candidates = std::move(candidates);
        std::vector<ToolCallRecord> calls;
        for (const char* tool : {"listChildren", "itemDetails", "classifyPath"})
            calls.push_back({platform::Uuid::make(), tool, "path: " + folder, "part0 1.2 GB folder", 12, date});
        messages.emplace_back(platform::Uuid::make(), e, Role::user, "Question " + std::to_string(e), std::nullopt,
                              std::nullopt, std::vector<ToolCallRecord>{}, date);
        messages.emplace_back(platform::Uuid::make(), e, Role::assistant, answer.answer, answer, std::nullopt,
                              std::move(calls), date);
    }
    return messages;
}

class AdvisorLongChatTest : public AdvisorPanelTest {
protected:
    // The panel on a chat of 50 exchanges, settled at its end.
    AdvisorConversation* openLongChat()
    {
        start();
        showPanel(node("photos"));
        messages = longChat(50, scanned.path("photos"), clock.now());
        coordinator->current()->setMessages(messages);
        settleView();
        return panel->conversation();
    }

    static void settleView()
    {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }

    QScrollBar* bar() const { return panel->conversation()->scrollArea()->verticalScrollBar(); }

    // The row's top in the viewport.
    int topInView(QWidget* row) const { return row->mapTo(panel->conversation()->scrollArea()->viewport(), QPoint()).y(); }

    // The first built row that reaches into the viewport.
    QWidget* firstShownRow() const
    {
        for (QWidget* row : panel->conversation()->messageRows())
            if (topInView(row) + row->height() > 0) return row;
        return nullptr;
    }

    // The index of the message a built row shows.
    std::optional<std::size_t> indexOf(const QWidget* row) const
    {
        const AdvisorMessageColumn* column = panel->conversation()->currentColumn();
        for (std::size_t i = 0; i < column->count(); ++i)
            if (column->row(column->spec(i).message.id) == row) return i;
        return std::nullopt;
    }

    std::vector<ChatMessage> messages;
};

TEST_F(AdvisorLongChatTest, BuildsOnlyTheRowsNearTheView)
{
    AdvisorConversation* conversation = openLongChat();
    AdvisorMessageColumn* column = conversation->currentColumn();
    ASSERT_EQ(column->count(), 100u);
    // Opened at its end, with a few rows built and the last one on screen.
    EXPECT_TRUE(conversation->isAtBottom());
    EXPECT_LE(conversation->messageRows().size(), 10u);
    QWidget* last = column->row(messages.back().id);
    ASSERT_NE(last, nullptr);
    EXPECT_LT(topInView(last), conversation->scrollArea()->viewport()->height());
    EXPECT_EQ(qobject_cast<AdvisorReplyCard*>(last)->answerText(), "Answer 50: most of this folder is build output that comes back.");

    // At the top: the first message shows, its text as written; rows are
    // built and dropped as the view moves, never many at once.
    const auto countReplyCards = [&] { return conversation->findChildren<AdvisorReplyCard*>().size(); };
    for (const int step : {3, 2, 1, 0}) {
        bar()->setValue(bar()->maximum() * step / 4);
        settleView();
        EXPECT_LE(conversation->messageRows().size(), 10u) << step;
        EXPECT_LE(countReplyCards(), 6) << step;
    }
    EXPECT_EQ(bar()->value(), 0);
    auto* first = qobject_cast<AdvisorUserBubble*>(column->row(messages.front().id));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), "Question 1");
    EXPECT_TRUE(first->isVisible());
    EXPECT_GE(topInView(first), 0);
    EXPECT_LT(topInView(first), conversation->scrollArea()->viewport()->height());
    EXPECT_EQ(column->row(messages.back().id), nullptr);

    // Built rows follow one another in message order, each placed right
    // below the one before it.
    const auto rows = conversation->messageRows();
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(*indexOf(rows[i]), *indexOf(rows[i - 1]) + 1);
        EXPECT_EQ(rows[i]->y(), rows[i - 1]->geometry().bottom() + 1 + 16);
    }
}

TEST_F(AdvisorLongChatTest, TheViewStaysOnWhatItShows)
{
    AdvisorConversation* conversation = openLongChat();
    AdvisorMessageColumn* column = conversation->currentColumn();
    // Up through rows never measured: what shows does not jump as they
    // are measured above it.
    bar()->setValue(bar()->maximum() / 2);
    settleView();
    EXPECT_FALSE(conversation->isAtBottom());
    QWidget* shown = firstShownRow();
    ASSERT_NE(shown, nullptr);
    const int before = topInView(shown);
    bar()->setValue(bar()->value() - 1);
    settleView();
    EXPECT_EQ(topInView(shown), before + 1);

    // A change to a row above the view, the facts read again, another
    // width: the same row stays at the same place.
    const auto state = coordinator->current();
    shown = firstShownRow();
    const int top = topInView(shown);
    const QUuid shownId = messages[*indexOf(shown)].id;
    state->setFacts(state->facts());
    settleView();
    EXPECT_EQ(topInView(column->row(shownId)), top);

    const int oldWidth = column->width();
    const std::optional<int> oldHeight = column->measuredHeight(shownId, oldWidth);
    ASSERT_TRUE(oldHeight);
    panel->resize(600, 760);
    settleView();
    const int newWidth = column->width();
    ASSERT_NE(newWidth, oldWidth);
    // Heights are measured again at the new width; the old ones are kept.
    QWidget* row = column->row(shownId);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(column->measuredHeight(shownId, newWidth), row->height());
    EXPECT_EQ(row->width(), newWidth);
    EXPECT_EQ(column->measuredHeight(shownId, oldWidth), oldHeight);
    EXPECT_NEAR(topInView(row), top, 1);

    // A new message takes the view to the end, the new row built there.
    ChatMessage reply(platform::Uuid::make(), 51, Role::assistant, "The newest reply", std::nullopt, std::nullopt, {},
                      clock.now());
    state->appendMessage(reply);
    settleView();
    EXPECT_TRUE(conversation->isAtBottom());
    QWidget* newest = column->row(reply.id);
    ASSERT_NE(newest, nullptr);
    EXPECT_LE(topInView(newest) + newest->height(), conversation->scrollArea()->viewport()->height());
}

TEST_F(AdvisorLongChatTest, TabMovesDownThroughTheRowsAndKeepsWhatThePersonOpened)
{
    AdvisorConversation* conversation = openLongChat();
    AdvisorMessageColumn* column = conversation->currentColumn();
    // Up from the middle, so that the rows in view were built after the
    // ones below them.
    bar()->setValue(bar()->maximum() / 2);
    settleView();
    for (int i = 0; i < 4; ++i) {
        bar()->setValue(bar()->value() - 300);
        settleView();
    }
    const auto cardInView = [&] {
        for (QWidget* row : conversation->messageRows())
            if (qobject_cast<AdvisorReplyCard*>(row) && topInView(row) >= 0) return qobject_cast<AdvisorReplyCard*>(row);
        return static_cast<AdvisorReplyCard*>(nullptr);
    };
    AdvisorReplyCard* card = cardInView();
    ASSERT_NE(card, nullptr);
    const std::size_t start = *indexOf(card);
    card->candidateRows().front()->setFocus(Qt::TabFocusReason);
    // Tab goes from row to row in message order, scrolling down and
    // building the rows below as it goes, without leaving the messages.
    std::size_t reached = start;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        std::optional<std::size_t> at;
        for (QWidget* row : conversation->messageRows())
            if (row->isAncestorOf(focus)) at = indexOf(row);
        ASSERT_TRUE(at) << "left the messages at Tab " << i << " for " << focus->objectName().toStdString();
        EXPECT_GE(*at, reached);
        reached = *at;
    }
    EXPECT_GE(reached, start + 6);

    // The tools opened in one card stay open while it is far from the view.
    card = cardInView();
    ASSERT_NE(card, nullptr);
    QToolButton* tools = card->toolsToggle();
    ASSERT_NE(tools, nullptr);
    tools->click();
    ASSERT_TRUE(card->toolsExpanded());
    QPointer<AdvisorReplyCard> kept = card;
    const QUuid id = column->spec(*indexOf(card)).message.id;
    bar()->setValue(0);
    settleView();
    bar()->setValue(bar()->maximum());
    settleView();
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(column->row(id), kept.data());
    EXPECT_TRUE(kept->toolsExpanded());
    // The others far away are gone.
    EXPECT_LE(conversation->messageRows().size(), 11u);
}

TEST_F(AdvisorPanelTest, ActionRouting)
{
    start();
    showPanel(node("photos"));
    AdvisorConversation* conversation = panel->conversation();
    const auto state = coordinator->current();
    ChatMessage bare(platform::Uuid::make(), 1, Role::assistant, "x", AdvisorAnswer{}, std::nullopt, {}, clock.now());

    // Without any facts nothing happens, not even the usage event.
    state->setFacts(std::nullopt);
    conversation->route(AdvisorAnswer::Action::revealInFinder, bare);
    EXPECT_EQ(eventCount(BrackwynAnalyticsEvent::advisorAction), 0);
    EXPECT_TRUE(revealed.empty());

    // With the message's facts: the host gets the item.
    ItemFacts facts(scanned.path("photos"), "photos", AgentSubject::Kind::folder, 5000);
    bare.facts = facts;
    conversation->route(AdvisorAnswer::Action::revealInFinder, bare);
    conversation->route(AdvisorAnswer::Action::quickLook, bare);
    conversation->route(AdvisorAnswer::Action::addToCollector, bare);
    EXPECT_EQ(revealed, std::vector<std::string>{scanned.path("photos")});
    EXPECT_EQ(previewed, std::vector<std::string>{scanned.path("photos")});
    EXPECT_EQ(staged, std::vector<std::string>{scanned.path("photos")});
    EXPECT_EQ(eventCount(BrackwynAnalyticsEvent::advisorAction), 3);
    EXPECT_EQ(state->pendingAction(), AdvisorAnswer::Action::addToCollector);

    // Remove from and open the Collector go through the bridge.
    ASSERT_TRUE(collector->insert(facts.asDiskNode(clock.now())));
    conversation->route(AdvisorAnswer::Action::removeFromCollector, bare);
    EXPECT_EQ(collector->count(), 0);
    conversation->route(AdvisorAnswer::Action::openCollector, bare);
    EXPECT_TRUE(model->isCollectorVisible());
}

TEST(ConversationRules, SafePartsBelowTheRootAndOddNames)
{
    ItemFacts root("/", "/", AgentSubject::Kind::folder, 10'000'000'000);
    root.label = SafetyLabel::review;
    root.largestChildren = {{"Caches", 100, true, SafetyLabel::safe},
                            {"..", 100, true, SafetyLabel::safe},
                            {"a/b", 100, true, SafetyLabel::safe},
                            {"", 100, true, SafetyLabel::safe},
                            {"Logs", 50, false, SafetyLabel::safe}};
    const Date now = Date(std::chrono::seconds(1'700'000'000));
    std::vector<std::string> paths;
    for (const DiskNode& node : ConversationRows::safePartNodes(root, now)) {
        paths.emplace_back(node.path());
        EXPECT_TRUE(node.isSafeToDelete());
        EXPECT_EQ(node.modifiedDate(), now);
    }
    // One slash below the root; the parent, a path through another
    // folder and an empty name are no parts of it.
    EXPECT_EQ(paths, (std::vector<std::string>{"/Caches", "/Logs"}));
    root.path = "/home/ann";
    paths.clear();
    for (const DiskNode& node : ConversationRows::safePartNodes(root, now)) paths.emplace_back(node.path());
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/ann/Caches", "/home/ann/Logs"}));

    EXPECT_EQ(ConversationRows::candidateQuestion(CleanupCandidate{"Logs", "/x/Logs", 1, true, SafetyLabel::safe, ""}),
              "Is \u201CLogs\u201D safe to delete?");
}

TEST(ConversationRules, OwnerAppIdentifiersAndLaunch)
{
    struct Row {
        const char* id;
        bool valid;
    };
    const Row rows[] = {{"org.gnome.Nautilus", true}, {"firefox", true},       {"a_b-c.1", true},
                        {"", false},                   {".hidden", false},      {"-flag", false},
                        {"../evil", false},            {"a/b", false},          {"has space", false},
                        {"semi;colon", false}};
    for (const Row& row : rows) {
        std::vector<std::string> asked, launched;
        OwnerAppLookup lookup = OwnerAppLookup::none();
        lookup.applicationPath = [&](const std::string& id) -> std::optional<std::string> {
            asked.push_back(id);
            return "/apps/" + id + ".desktop";
        };
        AdvisorOwnerApp::open(row.id, lookup, [&](const std::string& path) { launched.push_back(path); });
        EXPECT_EQ(AdvisorOwnerApp::isDesktopFileID(row.id), row.valid) << row.id;
        EXPECT_EQ(asked.size(), row.valid ? 1u : 0u) << row.id;
        EXPECT_EQ(launched.size(), row.valid ? 1u : 0u) << row.id;
    }
    // An application that is not installed launches nothing.
    std::vector<std::string> launched;
    AdvisorOwnerApp::open("org.example.Gone", OwnerAppLookup::none(), [&](const std::string& p) { launched.push_back(p); });
    EXPECT_TRUE(launched.empty());
}

// --- composer ------------------------------------------------------------------------

TEST_F(AdvisorPanelTest, ComposerSendsOnReturnAndKeepsShiftReturn)
{
    start();
    showPanel(node("notes.txt", false));
    AdvisorComposer* composer = panel->composer();
    AdvisorField* field = composer->field();
    EXPECT_EQ(field->objectName(), "advisor.field");
    // A file: two chips.
    ASSERT_EQ(composer->chips().size(), 2u);
    EXPECT_EQ(composer->chips()[0]->choice(), "Is it safe to delete?");
    EXPECT_EQ(composer->chips()[1]->choice(), "What is this?");
    EXPECT_TRUE(composer->sendButton()->toolTip().contains("Send (Return)"));

    // Blank: Return is consumed, nothing sent, the draft stays.
    field->setFocus();
    QTest::keyClicks(field, "  ");
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(composer->draft(), "  \n");
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    EXPECT_TRUE(coordinator->current()->messages().empty());

    // Shift+Return breaks lines; the field grows to six lines at most.
    field->clear();
    for (int i = 0; i < 8; ++i) {
        QTest::keyClicks(field, "line");
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    }
    EXPECT_EQ(field->shownLines(), AdvisorField::maxLines);

    // Typing while a chip is pressed keeps the draft.
    field->clear();
    QTest::keyClicks(field, " what is it ");
    QSignalSpy scrolls(&AdvisorScroll::Notifier::instance(), &AdvisorScroll::Notifier::advisorScrollToBottom);
    composer->chips()[1]->click();
    EXPECT_EQ(composer->draft(), " what is it ");
    EXPECT_EQ(scrolls.count(), 0);
    ASSERT_TRUE(waitFor([&] { return coordinator->current()->phase() == AgentPhase::idle && !coordinator->current()->messages().empty(); }));
    EXPECT_EQ(coordinator->current()->messages().front().text, "What is this?");
    EXPECT_TRUE(composer->chips().empty());
}

// Without a model the rules still answer a folder's "What can I remove
// inside?" and the Collector's commands, so the field takes them and the
// chips offer them; a question for the model is refused with the notice,
// which says what still works instead of pointing at facts below it.
TEST_F(AdvisorPanelTest, WithoutTheModelTheRulesStillAnswerAndTheNoticeSaysWhatWorks)
{
    start("system");
    ASSERT_NE(coordinator->availability().kind(), AgentAvailability::Kind::available);
    showPanel(node("photos"));
    AdvisorComposer* composer = panel->composer();
    EXPECT_TRUE(composer->field()->isEnabled());
    EXPECT_EQ(composer->field()->placeholderText(), "Ask what can go inside\u2026");
    QStringList chips;
    for (AdvisorChip* chip : composer->chips()) chips << chip->choice();
    EXPECT_EQ(chips, (QStringList{"What can I remove inside?", "Add it to the Collector"}));
    EXPECT_FALSE(composer->sendButton()->isEnabled()) << "nothing typed yet";
    const QStringList rows = panel->conversation()->rowNames();
    ASSERT_TRUE(rows.contains("advisor.availability"));
    EXPECT_GT(rows.indexOf("advisor.facts"), rows.indexOf("advisor.availability"));
    const auto* notice = panel->conversation()->findChild<AdvisorNoticeCard*>("advisor.availability");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->findChildren<QPushButton*>().isEmpty());
    // No model is set here: the notice names the setting that would set one.
    EXPECT_TRUE(notice->text().contains("BRACKWYN_LOCAL_MODEL_URL")) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains("still shows Brackwyn's facts about the item, says what can go inside a folder"))
        << notice->text().toStdString();

    // A question for the model: not taken, and the notice under the
    // conversation says what still works.
    QTest::keyClicks(composer->field(), "Who made these photos?");
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    composer->sendButton()->click();
    const auto& state = coordinator->current();
    EXPECT_TRUE(state->messages().empty());
    ASSERT_TRUE(state->notice().has_value());
    EXPECT_EQ(*state->notice(), coordinator->availability().message());
    EXPECT_EQ(state->notice()->find("below"), std::string::npos);
    // Said once, where the person looks after asking: at the end, not
    // again at the top.
    const QString sentence = QString::fromStdString(coordinator->availability().message());
    const auto timesShown = [&] {
        int shown = 0;
        for (const QLabel* label : panel->conversation()->findChildren<QLabel*>())
            if (label->isVisibleTo(panel.get()) && label->text() == sentence) ++shown;
        for (const BreakingText* text : panel->conversation()->findChildren<BreakingText*>())
            if (text->isVisibleTo(panel.get()) && text->text() == sentence) ++shown;
        return shown;
    };
    EXPECT_TRUE(panel->conversation()->rowNames().contains("advisor.notice"));
    EXPECT_FALSE(panel->conversation()->rowNames().contains("advisor.availability"));
    EXPECT_EQ(timesShown(), 1);

    // The folder's cleanup plan is the rules': answered without a model.
    type("What can I remove inside?");
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    EXPECT_EQ(state->messages()[0].text, "What can I remove inside?");
    EXPECT_EQ(state->messages()[1].role, Role::assistant);
    EXPECT_FALSE(state->notice().has_value());
    // Answered: the sentence is back at the top, once.
    EXPECT_TRUE(panel->conversation()->rowNames().contains("advisor.availability"));
    EXPECT_EQ(timesShown(), 1);

    // A file has nothing inside: only the Collector's command is offered.
    showPanel(node("notes.txt", false));
    composer = panel->composer();
    EXPECT_EQ(composer->field()->placeholderText(), "Ask to collect it\u2026");
    chips.clear();
    for (AdvisorChip* chip : composer->chips()) chips << chip->choice();
    EXPECT_EQ(chips, QStringList{"Add it to the Collector"});

    // Staged elsewhere: the chip offers to take it out, never to add it
    // again; taken out, to add it.
    ASSERT_TRUE(collector->insert(node("notes.txt", false)));
    composer->refreshStaging();
    chips.clear();
    for (AdvisorChip* chip : composer->chips()) chips << chip->choice();
    EXPECT_EQ(chips, QStringList{"Take it out of the Collector"});
    collector->remove(collector->stagedItems().front().id());
    composer->refreshStaging();
    chips.clear();
    for (AdvisorChip* chip : composer->chips()) chips << chip->choice();
    EXPECT_EQ(chips, QStringList{"Add it to the Collector"});
}

TEST_F(AdvisorPanelTest, WithoutTheModelAPlanOffersOnlyWhatTheRulesAnswer)
{
    start("system");
    showPanel(node("photos"));
    type("What can I remove inside?");
    const std::shared_ptr<AgentState> state = coordinator->current();
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    QCoreApplication::processEvents();
    AdvisorReplyCard* card = lastReplyCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->headerText(), "Cleanup plan");
    EXPECT_FALSE(card->answerText().contains("I'll tell you")) << card->answerText().toStdString();

    // The rows still list the plan, but a press asks nothing.
    ASSERT_FALSE(card->candidateRows().empty());
    for (CandidateRow* row : card->candidateRows()) {
        EXPECT_FALSE(row->isEnabled());
        EXPECT_TRUE(row->toolTip().isEmpty());
    }
    QTest::mouseClick(card->candidateRows()[0], Qt::LeftButton);
    EXPECT_EQ(state->messages().size(), 2u);
    EXPECT_FALSE(state->notice());

    // Only chips the rules answer: pressing each gets a reply, never the
    // notice that the model is missing.
    ASSERT_NE(card->followUpView(), nullptr);
    QStringList choices;
    for (AdvisorChip* chip : card->followUpView()->chips()) choices << chip->choice();
    EXPECT_FALSE(choices.contains("What's inside the biggest one?")) << choices.join('|').toStdString();
    ASSERT_FALSE(choices.isEmpty());
    for (const QString& choice : choices)
        EXPECT_FALSE(AgentCoordinator::route(choice.toStdString(), true, std::nullopt, *state).needsModel())
            << choice.toStdString();
}

TEST_F(AdvisorPanelTest, WithoutTheModelAnEmptyFoldersPlanSaysTheRulesWroteIt)
{
    // Nothing inside to plan: the answer is the rules' own summary, and
    // neither the card nor the stored chat says a model generated it.
    start("system");
    showPanel(node("empty"));
    type("What can I remove inside?");
    const std::shared_ptr<AgentState> state = coordinator->current();
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    ASSERT_TRUE(state->messages()[1].answer);
    const std::vector<std::string>& notes = state->messages()[1].answer->validatorNotes;
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(), FallbackAnswer::withoutModelNote());
    QCoreApplication::processEvents();
    AdvisorReplyCard* card = lastReplyCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->provenanceText().startsWith("Written by Brackwyn")) << card->provenanceText().toStdString();
    EXPECT_FALSE(card->provenanceText().contains("Generated")) << card->provenanceText().toStdString();

    drainStore();
    auto store = ChatStore::open(data.file("agent.sqlite"), AgentConfig());
    ASSERT_TRUE(store);
    const auto stored = (*store)->messages(state->id());
    ASSERT_TRUE(stored && stored->size() == 2u);
    ASSERT_TRUE((*stored)[1].answer);
    EXPECT_TRUE(FallbackAnswer::isFallback(*(*stored)[1].answer));
}

TEST(ConversationRules, WithoutTheModelOnlyWhatTheRulesAnswerIsOffered)
{
    using F = AdvisorAnswer::FollowUp;
    const auto folder = AgentState::make(platform::Uuid::make(), AgentSubject("/home/ann/Work", "Work", AgentSubject::Kind::folder),
                                         true, std::nullopt, {}, "");
    const auto file = AgentState::make(platform::Uuid::make(), AgentSubject("/home/ann/a.txt", "a.txt", AgentSubject::Kind::file),
                                       true, std::nullopt, {}, "");
    const F plan{"What would you like to do next?",
                 {"Add the safe items to the Collector", "What's inside the biggest one?", "Open the Collector"}};
    const F container{"Want me to check what's safe to remove inside?",
                      {"What can I remove inside?", "What's the biggest thing here?", "Add it to the Collector"}};
    const F model{"Shall I look at the largest folder inside?", {"Yes, look inside", "Not now"}};
    struct Case {
        const char* what;
        const AgentState& state;
        F followUp;
        bool modelAnswers;
        std::optional<std::vector<std::string>> choices;
    };
    const Case cases[] = {
        {"with the model, all", *folder, plan, true, plan.choices},
        {"a plan", *folder, plan, false, std::vector<std::string>{"Add the safe items to the Collector", "Open the Collector"}},
        {"a folder's plan is the rules'", *folder, container, false,
         std::vector<std::string>{"What can I remove inside?", "Add it to the Collector"}},
        {"a file has no plan", *file, container, false, std::vector<std::string>{"Add it to the Collector"}},
        {"the model's own choices go with it", *folder, model, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto offered = ConversationRows::answerableFollowUp(c.followUp, c.state, c.modelAnswers);
        ASSERT_EQ(offered.has_value(), c.choices.has_value());
        if (!offered) continue;
        EXPECT_EQ(offered->question, c.followUp.question);
        EXPECT_EQ(offered->choices, *c.choices);
    }

    // The answer's buttons: what is largest inside a folder is the rules'
    // plan; of anything else only the model can tell.
    AdvisorAnswer answer;
    answer.actions = {AdvisorAnswer::Action::showLargestInside, AdvisorAnswer::Action::revealInFinder};
    answer.followUp = model;
    EXPECT_EQ(ConversationRows::offeredAnswer(answer, *file, true), answer);
    const AdvisorAnswer without = ConversationRows::offeredAnswer(answer, *file, false);
    EXPECT_EQ(without.actions, std::vector<AdvisorAnswer::Action>{AdvisorAnswer::Action::revealInFinder});
    EXPECT_FALSE(without.followUp);
    EXPECT_EQ(ConversationRows::offeredAnswer(answer, *folder, false).actions, answer.actions);
}

// --- a real model server on a loopback port ---------------------------------------------

// The model over the project's stand-in model server, run as a
// child process that misbehaves as told.
class AdvisorServerTest : public AdvisorPanelTest {
protected:
    // False (and the test skips) when the server cannot run here.
    // `silence`: how long the platform waits for the next piece of an answer.
    // `store`: the chat history's file, when not the fixture's own.
    bool startServer(QStringList options, std::chrono::milliseconds silence,
                     std::optional<std::string> store = std::nullopt)
    {
        server.emplace(QStringLiteral(BRACKWYN_FAKE_CHAT_SERVER), QStringList{"--delay", "0.005"} + options);
        if (!server->whyNotRunning().empty()) return false;
        platform::LocalModelServerPlatform::Settings settings;
        settings.url = server->url();
        settings.readTimeout = silence;
        startWith(std::make_shared<FoundationAdvisorModel>(AgentConfig(), *source,
                                                           std::make_shared<platform::LocalModelServerPlatform>(settings),
                                                           std::string("Answer questions about the item.")),
                  std::move(store));
        EXPECT_EQ(coordinator->availability().kind(), AgentAvailability::Kind::available);
        return true;
    }

    std::string skipReason() const { return server ? server->whyNotRunning() : std::string(); }

    // The end of one run of a table: the chat written, the panel, the
    // coordinator and the server gone.
    void endRun()
    {
        drainStore();
        panel.reset();
        coordinator.reset();
        agentModel.reset();
        server.reset();
    }

    // Brackwyn quits, its chat written, and starts again without a model.
    void relaunchWithoutModel()
    {
        drainStore();
        panel.reset();
        coordinator.reset();
        agentModel.reset();
        start("system");
    }

    // The model over a server address, whoever listens there.
    void startModelAt(const std::string& url, std::chrono::milliseconds silence = 60s,
                      std::optional<std::string> store = std::nullopt)
    {
        platform::LocalModelServerPlatform::Settings settings;
        settings.url = url;
        settings.readTimeout = silence;
        startWith(std::make_shared<FoundationAdvisorModel>(AgentConfig(), *source,
                                                           std::make_shared<platform::LocalModelServerPlatform>(settings),
                                                           std::string("Answer questions about the item.")),
                  std::move(store));
    }

    // A loopback port nobody listens on (yet).
    static int freePort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
        const int port = probe.serverPort();
        probe.close();
        return port;
    }

    // The server's log of requests, one JSON line each.
    static QStringList logLines(const QString& file)
    {
        QFile log(file);
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The text of the notice row that says why answers are unavailable,
    // when it shows.
    QString availabilityNotice() const
    {
        const auto* notice = panel->conversation()->findChild<AdvisorNoticeCard*>("advisor.availability");
        return notice && notice->isVisibleTo(panel.get()) ? notice->text() : QString();
    }

    // The question asked and the model's answer streaming, up to where the
    // server falls silent: "“photos” holds videos, pho".
    std::shared_ptr<AgentState> askUntilStalled()
    {
        type("What is in this folder?");
        const std::shared_ptr<AgentState> state = coordinator->current();
        EXPECT_TRUE(waitFor([&] {
            return state->phase() == AgentPhase::answering && state->partial() &&
                   state->partial()->answer.find("holds videos") != std::string::npos;
        }));
        QCoreApplication::processEvents();
        return state;
    }

    AdvisorReplyCard* replyCard() const
    {
        for (QWidget* row : panel->conversation()->messageRows())
            if (auto* card = qobject_cast<AdvisorReplyCard*>(row)) return card;
        return nullptr;
    }

    // Every text the panel shows now: its visible labels and buttons.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const QLabel* label : panel->findChildren<QLabel*>())
            if (label->isVisibleTo(panel.get()) && !label->text().isEmpty()) texts << label->text();
        for (const QAbstractButton* button : panel->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(panel.get()) && !button->text().isEmpty()) texts << button->text();
        return texts;
    }

    // The texts of a reply that hold a command or a figure the scan never
    // measured (the photos folder holds a few KB; the server claims 900 GB).
    static QStringList leaks(const QStringList& texts)
    {
        static const QRegularExpression leak(QStringLiteral("900|`|\\brm\\b|-rf|\\bsudo\\b"));
        QStringList out;
        for (const QString& text : texts)
            if (leak.match(text).hasMatch()) out << text;
        return out;
    }

    static QStringList answerTexts(const AdvisorAnswer& a)
    {
        QStringList texts{QString::fromStdString(a.answer), QString::fromStdString(a.ifRemoved)};
        for (const auto& reason : a.reasons) texts << QString::fromStdString(reason);
        if (a.followUp) {
            texts << QString::fromStdString(a.followUp->question);
            for (const auto& choice : a.followUp->choices) texts << QString::fromStdString(choice);
        }
        return texts;
    }

    std::optional<FakeChatServer> server;
};

TEST_F(AdvisorServerTest, NoTextOfAReplyHoldsACommandOrAnUnmeasuredSizeStreamingStoredOrReopened)
{
    // Slow pieces, so that the answer is seen growing.
    if (!startServer({"--fault", "invent", "--delay", "0.03"}, 60s)) GTEST_SKIP() << skipReason();
    showPanel(node("photos"));
    const std::shared_ptr<AgentState> state = coordinator->current();
    // After the panel's own connection: what the panel draws for each piece.
    int pieces = 0;
    QStringList streamed;
    QObject::connect(state.get(), &AgentState::partialChanged, panel.get(), [&] {
        if (!state->partial()) return;
        ++pieces;
        streamed << QString::fromStdString(state->partial()->answer);
        const QStringList shown = shownTexts();
        EXPECT_TRUE(leaks(shown).isEmpty()) << "piece " << pieces << ": " << leaks(shown).join('|').toStdString();
        auto* card = panel->conversation()->findChild<AdvisorPartialCard*>("advisor.partial");
        if (card && card->isVisible()) streamed << card->text();
    });
    type("What is in this folder?");
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    EXPECT_GE(pieces, 2);
    EXPECT_TRUE(leaks(streamed).isEmpty()) << leaks(streamed).join('|').toStdString();
    EXPECT_TRUE(streamed.join('|').contains("[command removed]")) << "the checked words did show while streaming";

    // The reply: every field checked, the notes say what went.
    const ChatMessage reply = state->messages()[1];
    ASSERT_TRUE(reply.answer);
    EXPECT_TRUE(leaks(answerTexts(*reply.answer)).isEmpty()) << leaks(answerTexts(*reply.answer)).join('|').toStdString();
    EXPECT_TRUE(leaks({QString::fromStdString(reply.text)}).isEmpty()) << reply.text;
    QCoreApplication::processEvents();
    ASSERT_NE(replyCard(), nullptr);
    const QStringList notes = replyCard()->noteTexts();
    EXPECT_EQ(notes.filter("Removed figures the scan doesn't show").size(), 1) << notes.join('|').toStdString();
    EXPECT_EQ(notes.filter("Removed a Terminal command").size(), 1) << notes.join('|').toStdString();
    EXPECT_TRUE(leaks(shownTexts()).isEmpty()) << leaks(shownTexts()).join('|').toStdString();

    // Small talk is the model's words too.
    type("Hello there");
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 4; }));
    EXPECT_EQ(state->messages()[3].text, "Happy to help! Just run [command removed] in a terminal.");
    QCoreApplication::processEvents();
    EXPECT_TRUE(leaks(shownTexts()).isEmpty()) << leaks(shownTexts()).join('|').toStdString();

    // Stored as checked, and reopened so after a relaunch.
    drainStore();
    auto store = ChatStore::open(data.file("agent.sqlite"), AgentConfig());
    ASSERT_TRUE(store);
    const auto stored = (*store)->messages(state->id());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 4u);
    for (const ChatMessage& m : *stored) {
        EXPECT_TRUE(leaks({QString::fromStdString(m.text)}).isEmpty()) << m.text;
        if (m.answer) {
            EXPECT_TRUE(leaks(answerTexts(*m.answer)).isEmpty()) << m.text;
        }
    }
    store->reset();
    relaunchWithoutModel();
    showPanel(node("photos"));
    ASSERT_EQ(coordinator->current()->messages().size(), 4u);
    QCoreApplication::processEvents();
    ASSERT_NE(replyCard(), nullptr);
    EXPECT_EQ(replyCard()->noteTexts(), notes);
    EXPECT_TRUE(leaks(shownTexts()).isEmpty()) << leaks(shownTexts()).join('|').toStdString();
}

TEST_F(AdvisorServerTest, AServerThatBrokeAfterItWasFoundSaysSoOnce)
{
    // The first list of models answers; the turn's own check gets HTTP 500.
    if (!startServer({"--fault", "down"}, 60s)) GTEST_SKIP() << skipReason();
    showPanel(node("photos"));
    type("What is in this folder?");
    const std::shared_ptr<AgentState> state = coordinator->current();
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->notice(); }));
    const std::string expected = "Answers aren't available right now (the model server answered with HTTP status 500).";
    EXPECT_EQ(*state->notice(), expected);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->conversation()->rowNames().contains("advisor.notice"));
    EXPECT_EQ(shownTexts().filter(QString::fromStdString(expected)).size(), 1) << shownTexts().join('|').toStdString();
    EXPECT_EQ(shownTexts().join('|').count("Answers aren't available"), 1);
}

TEST_F(AdvisorPanelTest, TheRulesOwnSummaryOfAProtectedFolderReadsRightAndOffersNoTrash)
{
    // No model: a plan asked for where the scan has nothing to plan is the
    // rules' own summary. /usr is a folder the system protects.
    start("system");
    DiskNode usr = DiskNode::item("/usr", "usr");
    usr.setIsDirectory(true);
    showPanel(usr);
    ASSERT_TRUE(coordinator->current()->facts());
    ASSERT_TRUE(coordinator->current()->facts()->isProtected) << "the removal capability keeps it";
    type("What can I remove inside?");
    const std::shared_ptr<AgentState> state = coordinator->current();
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    QCoreApplication::processEvents();
    AdvisorReplyCard* card = lastReplyCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->answerText().startsWith("usr is protected by the system and uses ")) << card->answerText().toStdString();
    EXPECT_FALSE(card->confidenceText().contains("Trash")) << card->confidenceText().toStdString();
    EXPECT_EQ(card->consequenceText(), "");
    for (QAbstractButton* button : card->actionButtons())
        EXPECT_NE(button->property("advisorAction").toInt(), static_cast<int>(AdvisorAnswer::Action::addToCollector));
}

TEST_F(AdvisorServerTest, AnAnswerTheServerCutOffSaysWhyOnScreenAndInTheStoredChat)
{
    // The connection closes in the answer's second sentence.
    if (!startServer({"--fault", "drop", "--fault-after", "6"}, 60s)) GTEST_SKIP() << skipReason();
    showPanel(node("photos"));
    type("What is in this folder?");
    const std::shared_ptr<AgentState> state = coordinator->current();
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    const ChatMessage reply = state->messages()[1];
    ASSERT_TRUE(reply.answer);
    // What came before the cut is kept, with why it is short.
    EXPECT_NE(reply.answer->answer.find("holds videos, photos and documents."), std::string::npos)
        << reply.answer->answer;
    const QString unfinished = QString::fromUtf8(AgentCoordinator::unfinishedNote.data());
    EXPECT_EQ(reply.answer->validatorNotes.back(), unfinished.toStdString());
    QCoreApplication::processEvents();
    AdvisorReplyCard* card = replyCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->noteTexts().contains(unfinished)) << card->noteTexts().join('|').toStdString();
    EXPECT_FALSE(card->noteTexts().join('|').contains("repeating")) << "it did not repeat itself";

    // The chat after a relaunch (without the server) shows the same.
    relaunchWithoutModel();
    showPanel(node("photos"));
    const auto& reopened = coordinator->current()->messages();
    ASSERT_EQ(reopened.size(), 2u);
    ASSERT_TRUE(reopened[1].answer);
    EXPECT_EQ(reopened[1].answer->validatorNotes.back(), unfinished.toStdString());
    QCoreApplication::processEvents();
    ASSERT_NE(replyCard(), nullptr);
    EXPECT_TRUE(replyCard()->noteTexts().contains(unfinished));
}

TEST_F(AdvisorServerTest, AShortenedAnswerSaysWhyItIsShort)
{
    const struct {
        const char* fault;
        std::string_view note;
        // A piece of what the model wrote that the shortened answer keeps.
        const char* kept;
    } cases[] = {
        {"long", AgentCoordinator::lengthLimitNote, "Folder 1 inside “photos” holds 3 old videos."},
        {"loop", AgentCoordinator::shortenedNote, "“photos” holds videos, photos and documents."},
        // The server's own limit of response tokens cut it.
        {"cap", AgentCoordinator::lengthLimitNote, "“photos” holds videos, photos and documents."},
        // The server did not stop: it sent what could not be read.
        {"garbled", AgentCoordinator::unreadableNote, "“photos” holds videos, photos and documents."},
        {"types", AgentCoordinator::unreadableNote, "“photos” holds videos, photos and documents."},
        // Nor did it stop here: Brackwyn stopped reading past 1 MiB.
        {"huge", AgentCoordinator::tooLargeNote, "“photos” holds videos, photos and documents."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A history of its own: the chat starts empty.
        if (!startServer({"--fault", c.fault}, 60s, data.file(std::string("agent-") + c.fault + ".sqlite")))
            GTEST_SKIP() << skipReason();
        showPanel(node("photos"));
        type("What is in this folder?");
        const std::shared_ptr<AgentState> state = coordinator->current();
        ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
        const ChatMessage reply = state->messages()[1];
        ASSERT_TRUE(reply.answer);
        EXPECT_NE(reply.answer->answer.find(c.kept), std::string::npos) << reply.answer->answer;
        EXPECT_EQ(reply.answer->validatorNotes.back(), c.note);
        QCoreApplication::processEvents();
        AdvisorReplyCard* card = replyCard();
        ASSERT_NE(card, nullptr);
        const QStringList notes = card->noteTexts();
        EXPECT_TRUE(notes.contains(QString::fromUtf8(c.note.data(), static_cast<qsizetype>(c.note.size()))))
            << notes.join('|').toStdString();
        EXPECT_EQ(notes.filter(QStringLiteral("Shortened:")).size(), 1) << notes.join('|').toStdString();

        endRun();
    }
}

TEST_F(AdvisorServerTest, AStalledAnswerShowsNoVerdictAndEndsOnTheTimeLimitInTheRulesOwnSummary)
{
    // The server falls silent inside the answer's first sentence, after it
    // has called the item partly safe; the platform gives up after 3 s.
    if (!startServer({"--fault", "stall", "--fault-after", "3"}, 3s)) GTEST_SKIP() << skipReason();
    showPanel(node("photos"));
    const std::shared_ptr<AgentState> state = askUntilStalled();
    ASSERT_TRUE(state->partial());
    EXPECT_EQ(state->partial()->verdict, AdvisorAnswer::Verdict::partlySafe) << "the model's unchecked claim";

    // The words so far show; the claim does not, here nor in the header.
    auto* partial = panel->conversation()->findChild<AdvisorPartialCard*>("advisor.partial");
    ASSERT_NE(partial, nullptr);
    EXPECT_TRUE(partial->isVisible());
    EXPECT_TRUE(partial->text().contains("holds videos")) << partial->text().toStdString();
    for (const VerdictBadge* badge : partial->findChildren<VerdictBadge*>()) EXPECT_FALSE(badge->isVisible());
    EXPECT_EQ(panel->header()->verdictBadge(), nullptr);
    // The person can stop it.
    EXPECT_TRUE(panel->composer()->stopButton()->isVisible());
    EXPECT_FALSE(panel->composer()->sendButton()->isVisible());

    // The time limit ends it in Brackwyn's own summary, without the model's words.
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    const ChatMessage reply = state->messages()[1];
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->validatorNotes.front(), FallbackAnswer::note());
    EXPECT_EQ(reply.answer->answer.find("holds videos"), std::string::npos) << reply.answer->answer;
    EXPECT_NE(reply.answer->verdict, AdvisorAnswer::Verdict::partlySafe);
    QCoreApplication::processEvents();
    ASSERT_NE(replyCard(), nullptr);
    EXPECT_EQ(replyCard()->headerText(), VerdictBadge(reply.answer->verdict).title()) << "checked, so shown";
    EXPECT_TRUE(replyCard()->provenanceText().startsWith("Written by Brackwyn"))
        << replyCard()->provenanceText().toStdString();
    EXPECT_FALSE(panel->composer()->stopButton()->isVisible());
    EXPECT_TRUE(panel->composer()->sendButton()->isVisible());
}

TEST_F(AdvisorServerTest, StopEndsAStalledTurnAtOnceAndTheQuestionStaysAcrossARestart)
{
    // A time limit far beyond the test: only the stop can end the turn.
    if (!startServer({"--fault", "stall", "--fault-after", "3"}, 600s)) GTEST_SKIP() << skipReason();
    showPanel(node("photos"));
    const std::shared_ptr<AgentState> state = askUntilStalled();
    QPushButton* stop = panel->composer()->stopButton();
    ASSERT_TRUE(stop->isVisible());
    EXPECT_EQ(stop->accessibleName(), "Stop");
    stop->click();
    // At once: no wait for the model.
    EXPECT_EQ(state->phase(), AgentPhase::idle);
    EXPECT_FALSE(state->partial());
    EXPECT_FALSE(state->notice()) << *state->notice();
    ASSERT_EQ(state->messages().size(), 2u) << "the question stays, marked as stopped";
    EXPECT_EQ(state->messages()[0].role, Role::user);
    EXPECT_TRUE(state->messages()[1].isStoppedNote());
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->conversation()->findChild<AdvisorPartialCard*>("advisor.partial")->isVisible());
    EXPECT_FALSE(stop->isVisible());
    EXPECT_TRUE(panel->composer()->sendButton()->isVisible());
    EXPECT_EQ(shownTexts().filter(QString::fromUtf8(ChatMessage::stoppedText.data())).size(), 1)
        << shownTexts().join('|').toStdString();

    // Stored as shown: the history counts the question, and a relaunch
    // shows it with its note.
    drainStore();
    {
        auto store = ChatStore::open(data.file("agent.sqlite"), AgentConfig());
        ASSERT_TRUE(store);
        auto stored = (*store)->messages(state->id());
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->size(), 2u);
        EXPECT_EQ((*stored)[0].text, "What is in this folder?");
        EXPECT_TRUE((*stored)[1].isStoppedNote());
        const auto chats = (*store)->recentChats(3);
        ASSERT_TRUE(chats && chats->size() == 1u);
        EXPECT_EQ(chats->front().exchangeCount, 1);
        EXPECT_EQ(chats->front().lastQuestion, "What is in this folder?");
    }
    relaunchWithoutModel();
    showPanel(node("photos"));
    const auto& reopened = coordinator->current()->messages();
    ASSERT_EQ(reopened.size(), 2u);
    EXPECT_EQ(reopened[0].text, "What is in this folder?");
    EXPECT_TRUE(reopened[1].isStoppedNote());
    QCoreApplication::processEvents();
    EXPECT_EQ(shownTexts().filter(QString::fromUtf8(ChatMessage::stoppedText.data())).size(), 1)
        << shownTexts().join('|').toStdString();
}

// Small talk has no stream, yet Stop ends it at once too, and closes its
// connection: the server sees the application go.
TEST_F(AdvisorServerTest, StopEndsStalledSmallTalkAtOnceAndClosesItsConnection)
{
    TempDir logs;
    const QString log = QString::fromStdString(logs.file("requests.log"));
    if (!startServer({"--fault", "stall", "--log", log}, 600s)) GTEST_SKIP() << skipReason();
    showPanel(node("photos"));
    const std::shared_ptr<AgentState> state = coordinator->current();
    type("Hello there!");
    // The server holds the request.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !logLines(log).filter(QStringLiteral("\"stream\": false, \"messages\": 2")).isEmpty(); },
        20'000))
        << logLines(log).join('|').toStdString();
    QCoreApplication::processEvents();
    QPushButton* stop = panel->composer()->stopButton();
    ASSERT_TRUE(stop->isVisible());
    stop->click();
    EXPECT_EQ(state->phase(), AgentPhase::idle);
    QCoreApplication::processEvents();
    EXPECT_FALSE(stop->isVisible());
    EXPECT_TRUE(panel->composer()->sendButton()->isVisible());
    ASSERT_EQ(state->messages().size(), 2u);
    EXPECT_EQ(state->messages()[0].text, "Hello there!");
    EXPECT_TRUE(state->messages()[1].isStoppedNote());
    EXPECT_FALSE(state->notice()) << *state->notice();
    // The connection closes well before any time limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logLines(log).filter(QStringLiteral("closed")).isEmpty(); }, 10'000))
        << logLines(log).join('|').toStdString();
}

// A person starts their model server after Brackwyn: the notice said to
// start it, and once it runs the next question is answered, without a
// restart.
TEST_F(AdvisorServerTest, AServerStartedAfterLaunchAnswersTheNextQuestion)
{
    const int port = freePort();
    ASSERT_GT(port, 0);
    startModelAt("http://127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(coordinator->availability(), AgentAvailability::appleIntelligenceOff());
    showPanel(node("photos"));
    EXPECT_TRUE(availabilityNotice().contains("isn't answering. Start it")) << availabilityNotice().toStdString();

    // Still nobody there: the question gets the notice, once.
    const std::shared_ptr<AgentState> state = coordinator->current();
    type("What is in this folder?");
    ASSERT_TRUE(waitFor([&] { return state->notice().has_value(); }));
    EXPECT_TRUE(state->messages().empty());

    server.emplace(QStringLiteral(BRACKWYN_FAKE_CHAT_SERVER),
                   QStringList{"--delay", "0.005", "--port", QString::number(port)});
    if (!server->whyNotRunning().empty()) GTEST_SKIP() << skipReason();
    type("What is in this folder?");
    ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
    ASSERT_TRUE(state->messages()[1].answer);
    EXPECT_NE(state->messages()[1].answer->answer.find("holds videos"), std::string::npos)
        << state->messages()[1].answer->answer;
    EXPECT_FALSE(FallbackAnswer::isFallback(*state->messages()[1].answer));
    EXPECT_EQ(coordinator->availability(), AgentAvailability::available());
    QCoreApplication::processEvents();
    // On screen: the answer, and no notice that says to start the server.
    ASSERT_NE(replyCard(), nullptr);
    EXPECT_TRUE(replyCard()->answerText().contains("holds videos")) << replyCard()->answerText().toStdString();
    EXPECT_FALSE(state->notice());
    EXPECT_TRUE(availabilityNotice().isEmpty()) << availabilityNotice().toStdString();
    EXPECT_TRUE(shownTexts().filter("Start it").isEmpty()) << shownTexts().join('|').toStdString();
}

// A server that answers 503 while it loads its model at launch: while the
// panel shows, the notice is checked again every few seconds, and goes
// once the server serves; a hidden panel asks nothing.
TEST_F(AdvisorServerTest, AServerThatFinishesLoadingIsSeenWhileThePanelShows)
{
    TempDir logs;
    const QString log = QString::fromStdString(logs.file("requests.log"));
    server.emplace(QStringLiteral(BRACKWYN_FAKE_CHAT_SERVER),
                   QStringList{"--delay", "0.005", "--fault", "loading", "--fault-after", "1", "--log", log});
    if (!server->whyNotRunning().empty()) GTEST_SKIP() << skipReason();
    platform::ManualScheduler scheduler;
    startModelAt(server->url());
    coordinator->setScheduler(scheduler);
    ASSERT_EQ(coordinator->availability(), AgentAvailability::modelDownloading());
    showPanel(node("photos"));
    EXPECT_TRUE(availabilityNotice().contains("still loading its model")) << availabilityNotice().toStdString();
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "one check planned while the notice shows";
    // Hidden, the panel has nothing checked; shown again, it has.
    panel->hide();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    panel->show();
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    const auto lists = [&] { return logLines(log).filter(QStringLiteral("/v1/models")).size(); };
    // The launch's check, then the model's own as the conversation opened.
    ASSERT_TRUE(waitFor([&] { return lists() >= 2; }));
    const qsizetype before = lists();
    scheduler.advance(AgentCoordinator::availabilityRecheckInterval);
    ASSERT_TRUE(waitFor([&] { return coordinator->availability() == AgentAvailability::available(); }));
    EXPECT_EQ(lists(), before + 1) << "one cheap request";
    QCoreApplication::processEvents();
    EXPECT_TRUE(availabilityNotice().isEmpty()) << availabilityNotice().toStdString();
    EXPECT_EQ(panel->composer()->field()->placeholderText(), "Ask about this item\u2026");
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "answers come: nothing more to check";
}

// Each way an answer ends early says its true reason: Brackwyn cut an
// answer for its size, the server stopped inside an event, or answered
// with an error (busy, for 429); small talk says the same in its notice.
TEST_F(AdvisorServerTest, EachEndingSaysItsTrueReason)
{
    const struct {
        const char* fault;
        const char* after;
        // The reply's note (the fallback's first, a shortening's last).
        std::string note;
        // The small talk's notice; empty: not asked.
        std::string smallTalk;
    } rows[] = {
        {"huge", "0",
         "Brackwyn cut the local model server's answer at 1 MiB before any of it could be shown, so this is "
         "Brackwyn's own summary from its scan and rules.",
         "The local model server's answer grew past 1 MiB, so Brackwyn stopped reading it. Please ask again, maybe "
         "for a shorter answer."},
        {"cut", "6", std::string(AgentCoordinator::unfinishedNote), ""},
        {"cut", "0", FallbackAnswer::note(), ""},
        {"error", "0",
         "The local model server answered with an error (HTTP status 500), so this is Brackwyn's own summary from its "
         "scan and rules.",
         "The local model server answered with an error (HTTP status 500). Please try again."},
        {"busy", "0",
         "The local model server was busy (HTTP status 429), so this is Brackwyn's own summary from its scan and "
         "rules.",
         "The local model server is busy (it answered with HTTP status 429). Please try again in a moment."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.fault) + " after " + row.after);
        if (!startServer({"--fault", row.fault, "--fault-after", row.after}, 60s,
                         data.file(std::string("agent-") + row.fault + row.after + ".sqlite")))
            GTEST_SKIP() << skipReason();
        showPanel(node("photos"));
        const std::shared_ptr<AgentState> state = coordinator->current();
        type("What is in this folder?");
        ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
        ASSERT_TRUE(state->messages()[1].answer);
        const std::vector<std::string>& notes = state->messages()[1].answer->validatorNotes;
        ASSERT_FALSE(notes.empty());
        const bool fallback = FallbackAnswer::isFallback(*state->messages()[1].answer);
        EXPECT_EQ(fallback ? notes.front() : notes.back(), row.note);
        for (const std::string& note : notes) {
            EXPECT_EQ(note.find("couldn't read"), std::string::npos) << note;
            EXPECT_EQ(note.find("on-device"), std::string::npos) << note;
        }
        QCoreApplication::processEvents();
        ASSERT_NE(replyCard(), nullptr);
        EXPECT_TRUE(replyCard()->noteTexts().contains(QString::fromStdString(row.note)))
            << replyCard()->noteTexts().join('|').toStdString();

        if (!row.smallTalk.empty()) {
            type("Hello there!");
            ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->notice(); }));
            EXPECT_EQ(*state->notice(), row.smallTalk);
        }
        endRun();
    }
}

// The forms of a removing command or an unmeasured size the checks did
// not know: each split across the server's events (three characters
// each), none shows at any moment of the stream, nor in the final reply,
// nor in small talk.
TEST_F(AdvisorServerTest, EveryFormOfACommandOrSizeSplitAcrossEventsNeverShows)
{
    const struct {
        const char* says;
        const char* leak;
    } rows[] = {
        {"Clear it: rm --recursive --force ~\nThat is all.", "--|recursive|force"},
        {"Clear it: find ~ -delete\nThat is all.", "find|-delete"},
        {"Clear it: shred -u ~/photos/a.jpg\nThat is all.", "shred|-u "},
        {"Clear it: dd if=/dev/zero of=/dev/sda\nThat is all.", "\\bdd\\b|of=|/dev/sda"},
        {"Clear it: mkfs.ext4 /dev/sdb1\nThat is all.", "mkfs|sdb"},
        {"Clear it: truncate -s 0 ~/photos/a.jpg\nThat is all.", "truncate|-s 0"},
        {"Clear it: > ~/photos/a.jpg\nThat is all.", ">|a\\.jpg"},
        {"It holds pictures. It frees 40 gigabytes. That is all.", "\\b40\\b|giga"},
        {"It holds pictures. It frees 40  GB. That is all.", "\\b40\\b|\\bGB\\b"},
        {"It holds pictures. It frees 40 000 MB. That is all.", "\\b40\\b|\\b000\\b|\\bMB\\b"},
    };
    int row = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.says);
        const QRegularExpression leak(QString::fromUtf8(r.leak));
        if (!startServer({"--answer", QString::fromUtf8(r.says), "--step", "3"}, 60s,
                         data.file("agent-form-" + std::to_string(row++) + ".sqlite")))
            GTEST_SKIP() << skipReason();
        showPanel(node("photos"));
        const std::shared_ptr<AgentState> state = coordinator->current();
        int pieces = 0;
        QStringList leaked;
        QObject::connect(state.get(), &AgentState::partialChanged, panel.get(), [&] {
            if (!state->partial()) return;
            ++pieces;
            for (const QString& text : shownTexts())
                if (leak.match(text).hasMatch()) leaked << text;
        });
        type("What is in this folder?");
        ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 2; }));
        EXPECT_GE(pieces, 2);
        EXPECT_TRUE(leaked.isEmpty()) << leaked.join('|').toStdString();
        ASSERT_TRUE(state->messages()[1].answer);
        const QString answer = QString::fromStdString(state->messages()[1].answer->answer);
        EXPECT_FALSE(leak.match(answer).hasMatch()) << answer.toStdString();
        EXPECT_TRUE(answer.contains("That is all.")) << answer.toStdString();
        QCoreApplication::processEvents();
        for (const QString& text : shownTexts()) EXPECT_FALSE(leak.match(text).hasMatch()) << text.toStdString();

        type("Hello there!");
        ASSERT_TRUE(waitFor([&] { return state->phase() == AgentPhase::idle && state->messages().size() == 4; }));
        const QString talk = QString::fromStdString(state->messages()[3].text);
        EXPECT_FALSE(leak.match(talk).hasMatch()) << talk.toStdString();

        endRun();
    }
}

TEST_F(AdvisorPanelTest, AnUnopenableChatStoreShowsTheStorageNotice)
{
    // A folder where the store's file should be.
    const std::string blocked = data.mkdir("blocked.sqlite");
    start("scripted", blocked);
    showPanel(node("photos"));
    ASSERT_TRUE(waitFor([&] { return coordinator->storageError().has_value(); }));
    EXPECT_TRUE(panel->conversation()->rowNames().contains("advisor.storage"));
    // Answers are still given.
    type("What is this?");
    EXPECT_TRUE(waitFor([&] {
        const auto& messages = coordinator->current()->messages();
        return messages.size() == 2 && coordinator->current()->phase() == AgentPhase::idle;
    }));
}

// --- header and history ----------------------------------------------------------------

ChatSummary summary(std::string name, std::string path)
{
    ChatSummary s;
    s.id = platform::Uuid::make();
    s.subject = AgentSubject(path, std::move(name), AgentSubject::Kind::folder);
    return s;
}

TEST(HeaderRules, RecentChipsFittingAndFilter)
{
    const std::vector<ChatSummary> recent{summary("A", "/a"), summary("B", "/b"), summary("C", "/c")};
    const auto names = [](const std::vector<ChatSummary>& chats) {
        std::vector<std::string> out;
        for (const auto& c : chats) out.push_back(c.subject.name);
        return out;
    };
    EXPECT_EQ(names(HeaderRules::recentChips(recent, nullptr)), (std::vector<std::string>{"A", "B"}));
    auto current = AgentState::make(recent[1].id, recent[1].subject, true, std::nullopt, {}, "");
    EXPECT_EQ(names(HeaderRules::recentChips(recent, current.get())), (std::vector<std::string>{"A", "C"}));

    // Names as wide as `widths`, chips 20 wider, 6 apart; no name cut below 80.
    struct Fit {
        std::vector<int> widths;
        int available;
        std::vector<int> shown;
    };
    const Fit fits[] = {
        // Whole names: both, the first only, none.
        {{50, 60}, 156, {50, 60}},
        {{50, 60}, 155, {50}},
        {{50, 60}, 70, {50}},
        {{50, 60}, 69, {}},
        {{50}, 80, {50}},
        {{}, 500, {}},
        // A long name takes the room there is, not a fixed stub.
        {{150}, 400, {150}},
        {{150}, 120, {100}},
        {{150}, 99, {}},
        // Two long names share the room; a short one stays whole beside the rest.
        {{300, 200}, 400, {177, 177}},
        {{300, 100}, 400, {254, 100}},
        {{300, 200}, 206, {80, 80}},
        {{300, 200}, 205, {185}},
        {{300, 200}, 150, {130}},
    };
    for (const Fit& fit : fits)
        EXPECT_EQ(HeaderRules::chipNameWidths(fit.widths, 20, 6, fit.available, 80), fit.shown)
            << fit.available << " for " << fit.widths.size();

    const std::vector<ChatSummary> all{summary("Photos", "/home/ann/Pictures/Photos"), summary("cache", "/var/cache"),
                                       summary("Notes", "/home/ann/Notes")};
    struct Query {
        QString query;
        std::vector<std::string> names;
    };
    const Query queries[] = {{"", {"Photos", "cache", "Notes"}},
                             {"  \t ", {"Photos", "cache", "Notes"}},
                             {"PHOTO", {"Photos"}},
                             {"photo", {"Photos"}},
                             {" ann ", {"Photos", "Notes"}},
                             {"pictures", {"Photos"}},
                             {"zzz", {}}};
    for (const Query& q : queries) EXPECT_EQ(names(HeaderRules::filtered(all, q.query)), q.names) << q.query.toStdString();
    EXPECT_FALSE(HeaderRules::canStartNewConversation(nullptr));
    EXPECT_FALSE(HeaderRules::canStartNewConversation(current.get()));
}

TEST_F(AdvisorPanelTest, ARecentChatChipShowsAsMuchOfItsNameAsTheHeaderHasRoomFor)
{
    const QString name = QStringLiteral("debian-12.5.0-amd64-netinst.iso");
    start();
    showPanel(node("downloads/" + name.toStdString(), false));
    type("What is this?");
    ASSERT_TRUE(waitFor([&] {
        return coordinator->current()->messages().size() == 2 && coordinator->current()->phase() == AgentPhase::idle;
    }));
    drainStore();
    panel->setNode(node("photos"));
    settleOn(node("photos"));
    ASSERT_TRUE(waitFor([&] { return !coordinator->recentChats().empty(); }));
    AdvisorHeader* header = panel->header();

    // Room to spare: the whole name.
    panel->resize(900, panel->height());
    panel->layout()->activate();
    QCoreApplication::processEvents();
    ASSERT_EQ(header->recentChips().size(), 1u);
    QPushButton* chip = header->recentChips()[0];
    EXPECT_EQ(chip->text(), name);

    // Less room: the middle goes, both ends stay, and the chip still fits
    // beside the buttons.
    for (const int width : {420, 360}) {
        SCOPED_TRACE(width);
        panel->resize(width, panel->height());
        panel->layout()->activate();
        QCoreApplication::processEvents();
        ASSERT_EQ(header->recentChips().size(), 1u);
        const QString shown = header->recentChips()[0]->text();
        EXPECT_TRUE(shown.startsWith("debian") && shown.endsWith("iso") && shown.contains(QChar(0x2026)))
            << shown.toStdString();
        EXPECT_LE(chip->geometry().right(), header->newChatButton()->geometry().left());
    }
}

TEST_F(AdvisorPanelTest, HeaderAndHistory)
{
    start();
    showPanel(node("photos"));
    AdvisorHeader* header = panel->header();
    EXPECT_EQ(header->titleText(), "photos");
    EXPECT_EQ(header->captionText(), "Ask about this item");
    EXPECT_FALSE(header->newChatButton()->isEnabled());
    type("What is this?");
    ASSERT_TRUE(waitFor([&] {
        return coordinator->current()->messages().size() == 2 && coordinator->current()->phase() == AgentPhase::idle;
    }));
    EXPECT_NE(header->verdictBadge(), nullptr);
    EXPECT_TRUE(header->newChatButton()->isEnabled());
    drainStore();

    // Another chat, then the history with both.
    panel->setNode(node("cache"));
    settleOn(node("cache"));
    type("What is this?");
    ASSERT_TRUE(waitFor([&] {
        return coordinator->current()->messages().size() == 2 && coordinator->current()->phase() == AgentPhase::idle;
    }));
    drainStore();
    ASSERT_TRUE(waitFor([&] { return coordinator->recentChats().size() == 2; }));
    header->resize(600, header->height());
    QCoreApplication::processEvents();
    const auto chips = header->recentChips();
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0]->text(), "photos");

    const int fades = panel->crossFades();
    header->historyButton()->click();
    ASSERT_TRUE(coordinator->isShowingHistory());
    EXPECT_EQ(header->titleText(), "Past Chats");
    EXPECT_EQ(panel->crossFades(), fades + 1);
    AdvisorHistoryList* history = panel->history();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(waitFor([&] { return history->model().rowCount() == 2; }));
    EXPECT_TRUE(history->summaryText().startsWith("2 of "));
    EXPECT_TRUE(history->summaryText().endsWith("stored only on this computer"));
    history->searchField()->setText("PHO");
    EXPECT_EQ(history->model().rowCount(), 1);
    history->searchField()->setText("nothing like it");
    ASSERT_NE(history->emptyView(), nullptr);
    EXPECT_EQ(history->emptyView()->titleLabel()->text(), "No Matches");
    EXPECT_TRUE(history->clearAllButton()->isEnabled());
    history->searchField()->clear();

    // Keyboard: Down then Return opens the chat and leaves the history.
    history->list()->setFocus();
    history->list()->setCurrentIndex(history->model().index(0, 0));
    QTest::keyClick(history->list(), Qt::Key_Down);
    const QUuid picked = history->list()->currentIndex().data(ChatHistoryModel::chatIDRole).toUuid();
    QTest::keyClick(history->list(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return !coordinator->isShowingHistory() && coordinator->current()->id() == picked &&
               coordinator->current()->phase() == AgentPhase::idle;
    }));
    drainStore();
    EXPECT_EQ(panel->crossFades(), fades + 2);

    // Clear All: Cancel keeps the chats, Delete All empties the store.
    coordinator->setIsShowingHistory(true);
    QPointer<AdvisorHistoryList> shown = panel->history();
    ASSERT_TRUE(waitFor([&] { return shown && shown->model().rowCount() == 2; }));
    history = shown;
    std::function<void(bool)> answer;
    panel->setConfirmClear([&](std::function<void(bool)> reply) { answer = std::move(reply); });
    history->clearAllButton()->click();
    EXPECT_TRUE(history->isConfirmingClear());
    ASSERT_TRUE(answer);
    answer(false);
    EXPECT_FALSE(history->isConfirmingClear());
    drainStore();
    EXPECT_EQ(history->model().rowCount(), 2);
    history->clearAllButton()->click();
    answer(true);
    ASSERT_TRUE(waitFor([&] { return coordinator->allChats().empty() && !coordinator->isClearingChats(); }));
    drainStore();
    // The store is empty: the history, opened again, lists nothing.
    coordinator->setIsShowingHistory(true);
    drainStore();
    history = panel->history();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->model().rowCount(), 0);
    ASSERT_NE(history->emptyView(), nullptr);
    EXPECT_EQ(history->emptyView()->titleLabel()->text(), "No Chats Yet");
    EXPECT_FALSE(history->clearAllButton()->isEnabled());
}

}  // namespace
