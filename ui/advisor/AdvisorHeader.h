#pragma once

// The header row of the assistant panel and the list of past chats. The
// header names the item the conversation is about (or "Past Chats" with a
// way back), offers chips for the two most recent other chats as far as
// the width allows, starts a new conversation and switches to the history.
// The history lists every kept chat with a search field; a chat is
// reopened with a click or Return and deleted from its context menu
// (Shift+F10 or the menu key on the keyboard); "Clear All…" asks first.
// Both views only read the coordinator and call its operations.

#include "assistant/coordinator/AgentCoordinator.h"
#include "platform/Clock.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace brackwyn {

class ContentUnavailableView;
class VerdictBadge;

namespace HeaderRules {

std::string_view subjectSymbol(AgentSubject::Kind kind);
// The recent chats other than the current one, at most two.
std::vector<ChatSummary> recentChips(const std::vector<ChatSummary>& recent, const AgentState* current);
// The width each shown chip's name gets, for the chips that show: both, the
// first only or none, whichever fits first. A name shows whole where the
// room allows; else the names share the room, each cut in the middle but
// never below `shortest` (or its whole width, when that is less), and a
// short name stays whole while the other takes the rest. `nameWidths`:
// the whole names' widths; `chrome`: what a chip adds around its name.
std::vector<int> chipNameWidths(const std::vector<int>& nameWidths, int chrome, int spacing, int available,
                                int shortest);
bool canStartNewConversation(const AgentState* current);
// The chats whose lower-cased name, else path, contains the trimmed,
// lower-cased query; all of them for a blank query.
std::vector<ChatSummary> filtered(const std::vector<ChatSummary>& chats, const QString& query);
QString summaryLine(std::size_t kept, std::int64_t maxChats, std::int64_t maxExchanges);

}  // namespace HeaderRules

class AdvisorHeader : public QWidget {
    Q_OBJECT
public:
    explicit AdvisorHeader(AgentCoordinator& agent, QWidget* parent = nullptr);

    QString titleText() const;
    // The verdict shown under the title; null when the caption shows.
    VerdictBadge* verdictBadge() const;
    QString captionText() const;
    std::vector<QPushButton*> recentChips() const;
    QToolButton* newChatButton() const { return newChat_; }
    QToolButton* historyButton() const { return history_; }
    QToolButton* backButton() const { return back_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void watchState();
    void rebuildChips();
    void fitChips();

    AgentCoordinator& agent_;
    QMetaObject::Connection stateConnections_[3];
    QWidget* subject_;
    QLabel* icon_;
    QLabel* name_;
    VerdictBadge* verdict_;
    QLabel* caption_;
    QToolButton* back_;
    QLabel* pastChats_;
    QWidget* chipBox_;
    std::vector<QPushButton*> chips_;
    // The chats' names, whole; a chip shows as much of its name as fits.
    std::vector<QString> chipNames_;
    std::vector<QUuid> chipIDs_;
    QToolButton* newChat_;
    QToolButton* history_;
};

// The rows of the history list: the filtered chats.
class ChatHistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { chatIDRole = Qt::UserRole + 1 };
    explicit ChatHistoryModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    void setChats(std::vector<ChatSummary> chats);
    const std::vector<ChatSummary>& chats() const { return chats_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ChatSummary> chats_;
};

// Draws one past chat: icon, name and when, the path, verdict and last
// question. Every text is drawn as plain text.
class ChatHistoryDelegate : public QStyledItemDelegate {
public:
    ChatHistoryDelegate(const ChatHistoryModel& model, const platform::Clock& clock, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), clock_(clock)
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const ChatHistoryModel& model_;
    const platform::Clock& clock_;
};

class AdvisorHistoryList : public QWidget {
    Q_OBJECT
public:
    // Shows the delete-all question and calls back with the answer; the
    // window's sheet presenter fills it in.
    using ConfirmClear = std::function<void(std::function<void(bool deleteAll)> answer)>;

    AdvisorHistoryList(AgentCoordinator& agent, const platform::Clock& clock, QWidget* parent = nullptr);

    void setConfirmClear(ConfirmClear confirm) { confirmClear_ = std::move(confirm); }
    bool isConfirmingClear() const { return confirmingClear_; }
    // The answer of the delete-all question.
    void finishClear(bool deleteAll);

    QLineEdit* searchField() const { return search_; }
    QPushButton* clearAllButton() const { return clearAll_; }
    QListView* list() const { return list_; }
    const ChatHistoryModel& model() const { return model_; }
    // The empty view while no chat is listed; null otherwise.
    ContentUnavailableView* emptyView() const;
    QString summaryText() const;
    // The row's "Delete Chat" item, as its context menu offers it.
    void deleteRow(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void openRow(const QModelIndex& index);
    void showRowMenu(const QModelIndex& index, const QPoint& globalPosition);

    AgentCoordinator& agent_;
    ChatHistoryModel model_;
    ConfirmClear confirmClear_;
    bool confirmingClear_ = false;
    QLineEdit* search_;
    QPushButton* clearAll_;
    QListView* list_;
    ContentUnavailableView* empty_;
    QLabel* summary_;
};

}  // namespace brackwyn
