#pragma once

// The small pieces of the assistant panel: the verdict and safety-label
// badges, the person's and the assistant's bubbles, the status row with
// its spinner, the notice card, the chips that carry choices and the two
// scroll names the conversation and the composer share.
//
// Texts handed in (messages, choices, categories) are shown literally:
// labels are plain text, buttons double an "&" so it is no mnemonic, and
// tooltips are escaped. Every piece updates in place through its setters.

#include "ui/kit/RoundedPanel.h"
#include "assistant/facts/ItemFacts.h"
#include "assistant/model/AdvisorAnswer.h"
#include "ui/kit/WrappingLabel.h"

#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QHBoxLayout;
class QTimer;
class QVBoxLayout;

namespace brackwyn {

class FlowRow;

// Names tests and automation address, as the object name (see identify).
void setAdvisorIdentifier(QWidget* widget, const QString& identifier);
// The widgets of type T a layout holds, in order (none while `box` is
// hidden).
template <class T>
std::vector<T*> widgetsOf(const QWidget* box, const QLayout* layout)
{
    std::vector<T*> out;
    if (box->isHidden()) return out;
    for (int i = 0; i < layout->count(); ++i)
        if (auto* widget = qobject_cast<T*>(layout->itemAt(i)->widget())) out.push_back(widget);
    return out;
}
// A column or row of `spacing` without margins, laid on `owner`.
QVBoxLayout* flatColumn(QWidget* owner, int spacing);
QHBoxLayout* flatRow(QWidget* owner, int spacing);
// The texts of the labels named `name` inside `box` (none while hidden).
QStringList labelTexts(const QWidget* box, const QString& name);
// A data text as a button title: "&" doubled, so it shows as written.
QString literalButtonText(const QString& text);

namespace AdvisorLooks {

struct Badge {
    QString title;
    std::string_view symbol;
    QColor color;
    friend bool operator==(const Badge&, const Badge&) = default;
};

Badge verdict(AdvisorAnswer::Verdict verdict);
Badge label(SafetyLabel label);
// "safe category", "review first", "protected", "no cleanup rule".
QString labelPhrase(SafetyLabel label);
// The label badge's hover help.
QString labelHelp(SafetyLabel label);

}  // namespace AdvisorLooks

// A capsule with a symbol and a one-line title, never wrapped or cut.
class CapsuleBadge : public QWidget {
    Q_OBJECT
public:
    CapsuleBadge(int horizontalPadding, int verticalPadding, double fillOpacity, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QColor& color() const { return color_; }
    std::string_view symbol() const { return symbol_; }
    double fillOpacity() const { return fillOpacity_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void setLook(const QString& title, std::string_view symbol, const QColor& color);
    void paintEvent(QPaintEvent* event) override;

private:
    int horizontalPadding_;
    int verticalPadding_;
    double fillOpacity_;
    QString title_;
    std::string_view symbol_;
    QColor color_;
};

class VerdictBadge : public CapsuleBadge {
    Q_OBJECT
public:
    explicit VerdictBadge(AdvisorAnswer::Verdict verdict, QWidget* parent = nullptr);
    void setVerdict(AdvisorAnswer::Verdict verdict);
    AdvisorAnswer::Verdict verdict() const { return verdict_; }

private:
    AdvisorAnswer::Verdict verdict_;
};

class LabelBadge : public CapsuleBadge {
    Q_OBJECT
public:
    // `category`, when given (even empty), replaces the label's own title.
    LabelBadge(SafetyLabel label, std::optional<QString> category, QWidget* parent = nullptr);
    void set(SafetyLabel label, std::optional<QString> category);
    SafetyLabel label() const { return label_; }

private:
    SafetyLabel label_;
};

// A text of a bubble: plain, wrapping, selectable, padded, on a rounded
// rectangle; as wide as its text up to the width it gets.
class BubbleText : public WrappingLabel {
    Q_OBJECT
public:
    BubbleText(const QColor& fill, std::optional<QColor> border, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    std::optional<QColor> border_;
};

class AdvisorUserBubble : public QWidget {
    Q_OBJECT
public:
    explicit AdvisorUserBubble(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    BubbleText* bubble() const { return bubble_; }

private:
    BubbleText* bubble_;
};

// A chip: a small capsule button titled with a choice or a question.
// A choice chip: one line where the row has the room, its words wrapped
// onto more lines where it is narrower than that (a narrow assistant
// column), never cut.
class AdvisorChip : public QPushButton {
    Q_OBJECT
public:
    explicit AdvisorChip(const QString& text, QWidget* parent = nullptr);
    const QString& choice() const { return choice_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The lines the text takes at the chip's width now.
    int lineCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The room for the text inside the border and the padding.
    QRect textRect(QSize size) const;

    QString choice_;
};

// A follow-up question over its choice chips, which wrap in a flow row.
// The chips are rebuilt only when the choices themselves change.
class AdvisorFollowUpView : public QWidget {
    Q_OBJECT
public:
    AdvisorFollowUpView(std::function<void(const QString&)> onChoice, QWidget* parent = nullptr);
    void setFollowUp(const AdvisorAnswer::FollowUp& followUp);
    QLabel* question() const { return question_; }
    std::vector<AdvisorChip*> chips() const;

private:
    std::function<void(const QString&)> onChoice_;
    QLabel* question_;
    QWidget* chipBox_;
    FlowRow* chipRow_;
    std::vector<std::string> choices_;
};

class AdvisorChatBubble : public QWidget {
    Q_OBJECT
public:
    AdvisorChatBubble(const QString& text, std::optional<AdvisorAnswer::FollowUp> followUp,
                      std::function<void(const QString&)> onChoice, QWidget* parent = nullptr);
    // A reply that is only the waving hand shows the theme's symbol for
    // it: no installed font may draw the emoji.
    void setText(const QString& text);
    void setFollowUp(std::optional<AdvisorAnswer::FollowUp> followUp);
    // The reply's text, the waving hand too.
    QString text() const;
    BubbleText* bubble() const { return bubble_; }
    // Null without a follow-up.
    AdvisorFollowUpView* followUpView() const;

private:
    QString text_;
    BubbleText* bubble_;
    AdvisorFollowUpView* followUp_;
};

class AdvisorStatusRow : public QWidget {
    Q_OBJECT
public:
    explicit AdvisorStatusRow(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* text_;
};


// A notice in the conversation: why answers are unavailable, or why the
// chats can't be kept. Its sentence says what to do where anything can be
// done (a setting to set); there is no settings page to open on Linux
// desktops, so it has no button.
class AdvisorNoticeCard : public RoundedPanel {
    Q_OBJECT
public:
    AdvisorNoticeCard(std::string_view systemImage, const QString& text, QWidget* parent = nullptr);
    void set(std::string_view systemImage, const QString& text);
    QString text() const;

private:
    QLabel* icon_;
    BreakingText* text_;
};

// The two names the conversation and the composer share: the composer
// posts the scroll request, the conversation scrolls to its bottom anchor.
namespace AdvisorScroll {

inline constexpr std::string_view notificationName = "advisorScrollToBottom";
inline constexpr std::string_view bottomAnchor = "conversationBottom";

// One per process; posts reach every conversation shown.
class Notifier : public QObject {
    Q_OBJECT
public:
    static Notifier& instance();
    void post() { emit advisorScrollToBottom(); }

signals:
    void advisorScrollToBottom();
};

}  // namespace AdvisorScroll

}  // namespace brackwyn
