#pragma once

// The card at the top of a conversation that tells what the scan knows
// about the item before anything is asked: its label and category, size
// and file count, what it mostly holds, why it carries its label and which
// app owns it. A click on the summary (anywhere in it) or on More unfolds
// the detail rows: path, dates, owner and access, protection, the largest
// things inside, the biggest files, the cleanup categories inside and the
// scan's time. It only reads the facts; new facts for the same item
// update every line in place, and the fold and hover stay the card's own.

#include "assistant/facts/ItemFacts.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brackwyn {

class LabelBadge;
class LineLimitedLabel;

namespace FactCardText {

// "· 1,234 files"; nothing without a count.
std::optional<QString> fileCount(const ItemFacts& facts);
// "Mostly images 2 GB · videos 1 GB"; nothing for a file or without kinds.
std::optional<QString> mostly(const ItemFacts& facts);
// "Belongs to Foo (not installed) · running".
QString ownerLine(const OwnerApp& app);
// The detail rows shown, label and value, in order.
std::vector<std::pair<QString, QString>> details(const ItemFacts& facts);
// The summary's hover help.
QString summaryHelp(bool isExpanded);

}  // namespace FactCardText

class AdvisorFactCard : public QWidget {
    Q_OBJECT
public:
    explicit AdvisorFactCard(ItemFacts facts, QWidget* parent = nullptr);

    void setFacts(ItemFacts facts);
    const ItemFacts& facts() const { return facts_; }

    bool isExpanded() const { return isExpanded_; }
    bool isHoveringSummary() const { return isHoveringSummary_; }
    // The summary click and the More/Less button alike.
    void toggleExpanded();
    void setHovering(bool hovering);

    QWidget* summary() const { return summary_; }
    QPushButton* toggleButton() const { return toggle_; }
    // What shows now: the summary's lines (hidden ones left out) and the
    // detail rows while expanded.
    QStringList summaryLines() const;
    std::vector<std::pair<QString, QString>> shownDetails() const;
    // The label of the "Mostly" line and the reason as laid out now (cut
    // while collapsed).
    int mostlyMaxLines() const;
    int reasonMaxLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildDetails();

    ItemFacts facts_;
    bool isExpanded_ = false;
    bool isHoveringSummary_ = false;

    QWidget* summary_;
    LabelBadge* badge_;
    QLabel* size_;
    QLabel* fileCount_;
    QPushButton* toggle_;
    LineLimitedLabel* mostly_;
    LineLimitedLabel* reason_;
    QWidget* owner_;
    QLabel* ownerText_;
    QWidget* details_;
    QVBoxLayout* detailRows_;
    std::vector<std::pair<QString, QString>> shownDetails_;
};

}  // namespace brackwyn
