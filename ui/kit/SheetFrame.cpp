/*
 * Builds the parts that sheets have in common and sizes the sheets that grow with their window.
 * growWith attaches a Growth object to the sheet, which sizes it at once and then listens to the
 * window's resizes and the sheet's hiding. A sheet counts as resized by the person when its size
 * differs from applied_, the size last set here; such a size is stored per kind as the sheet
 * hides, and the next sheet of that kind opens with it.
 */
#include "ui/kit/SheetFrame.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/ThemeColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPalette>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <map>

namespace brackwyn {

QVBoxLayout* sheetFrame(QWidget* sheet, int width)
{
    sheet->setFixedWidth(width);
    sheet->setAutoFillBackground(true);
    QPalette palette = ThemeColors::palette();
    palette.setColor(QPalette::Window, ThemeColors::windowBackground());
    sheet->setPalette(palette);

    auto* stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    return stack;
}

SheetHeading sheetHeading(QWidget* sheet, const QString& title, QFont::Weight titleWeight, TextStyle lineStyle,
                          int spacing)
{
    SheetHeading heading;
    heading.block = new QVBoxLayout;
    heading.block->setSpacing(spacing);
    heading.title = plainLabel(title, textFont(TextStyle::title2, titleWeight), ThemeColors::textPrimary(), sheet);
    heading.block->addWidget(heading.title);
    heading.line = plainLabel({}, textFont(lineStyle), ThemeColors::textSecondary(), sheet);
    heading.block->addWidget(heading.line);
    return heading;
}

QWidget* sheetSymbolRow(std::string_view symbol, const QColor& color, TextStyle style, QLabel** label,
                        QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(Symbols::pixmap(symbol, 14, color, parent->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    *label = plainLabel({}, textFont(style), color, row);
    (*label)->setWordWrap(true);
    layout->addWidget(*label, 1);
    return row;
}

namespace SheetGrowth {

namespace {

std::map<QString, QSize>& keptSizes()
{
    static std::map<QString, QSize> sizes;
    return sizes;
}

// With a margin of 40, a 1000x700 window leaves 920x620. The floor of 1 keeps a tiny window from
// giving a zero or negative size.
QSize room(QSize window)
{
    return {std::max(1, window.width() - 2 * margin), std::max(1, window.height() - 2 * margin)};
}

// Follows the window and notes what the person did with the sheet's size.
class Growth final : public QObject {
public:
    Growth(QWidget& sheet, QWidget& window, QSize designed, QString kind, std::function<QSize()> wanted)
        : QObject(&sheet),
          sheet_(sheet),
          window_(&window),
          designed_(designed),
          kind_(std::move(kind)),
          wanted_(std::move(wanted))
    {
        // sheetFrame fixes the width, which sets the maximum too; unless that is lifted, resize()
        // could not widen the sheet.
        sheet.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        apply(true);
        window.installEventFilter(this);
        sheet.installEventFilter(this);
    }
    ~Growth() override
    {
        if (window_) window_->removeEventFilter(this);
    }

    void regrow()
    {
        if (applied_.isValid() && sheet_.size() != applied_) return;
        apply(true);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Resize) apply(false);
        // A sheet still at its applied size stores nothing, so an earlier kept size stays as it
        // was.
        if (watched == &sheet_ && event->type() == QEvent::Hide && applied_.isValid() && sheet_.size() != applied_)
            keptSizes()[kind_] = sheet_.size();
        return false;
    }

private:
    void apply(bool opening)
    {
        if (!window_) return;
        const QSize window = window_->size();
        // The minimum changes before any resize, because Qt holds resize() to it and the bounds
        // below read it back.
        const QSize lowest = least(designed_, window);
        sheet_.setMinimumWidth(lowest.width());
        if (designed_.height() > 0) sheet_.setMinimumHeight(lowest.height());
        // A sheet the person (or its own content) resized keeps its size,
        // within the window.
        if (!opening && applied_.isValid() && sheet_.size() != applied_) {
            const QSize bounded = sheet_.size().boundedTo(room(window).expandedTo(sheet_.minimumSize()));
            if (bounded != sheet_.size()) sheet_.resize(bounded);
            return;
        }
        QSize size = SheetGrowth::opening(designed_, window);
        // The content's wish caps the size but never below the design: opening at 600x620 with a
        // design of 480x400 and a wish of 500x300 gives 500x400.
        if (wanted_) size = size.boundedTo(wanted_().expandedTo(designed_));
        size = size.expandedTo(sheet_.minimumSize());
        if (opening) {
            const auto kept = keptSizes().find(kind_);
            // A kept size replaces the computed one, wish included, but still yields to a window
            // that is now smaller.
            if (kept != keptSizes().end()) size = kept->second.boundedTo(room(window)).expandedTo(sheet_.minimumSize());
        }
        sheet_.resize(size);
        // Read back rather than copied from `size`: if Qt adjusted the request, the difference
        // would pass for a resize by the person.
        applied_ = sheet_.size();
    }

    QWidget& sheet_;
    QPointer<QWidget> window_;
    QSize designed_;
    QString kind_;
    std::function<QSize()> wanted_;
    QSize applied_;
};

}  // namespace

QSize least(QSize designed, QSize window) { return designed.boundedTo(room(window)); }

// A 480x400 design over a 1000x700 window opens at 600x620; a 560x480 design over 500x400 is cut
// to 420x320.
QSize opening(QSize designed, QSize window)
{
    const QSize grown(static_cast<int>(std::lround(window.width() * widthShare)), window.height() - 2 * margin);
    return grown.expandedTo(designed).boundedTo(room(window).expandedTo(least(designed, window)));
}

void growWith(QWidget& sheet, QWidget& window, QSize designed, const QString& kind, std::function<QSize()> wanted)
{
    // The sheet is the QObject parent, so it deletes the Growth, and regrow() finds it among the
    // children.
    new Growth(sheet, window, designed, kind, std::move(wanted));
}

void regrow(QWidget& sheet)
{
    for (QObject* child : sheet.children())
        if (auto* growth = dynamic_cast<Growth*>(child)) growth->regrow();
}

void forgetKeptSizes() { keptSizes().clear(); }

}  // namespace SheetGrowth

}  // namespace brackwyn
