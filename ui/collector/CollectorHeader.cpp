/*
 * Builds the Collector's title row and keeps the single status line in it current. Callers hand
 * the whole state to setState, which lets the pure text functions choose a form and its words,
 * fills the matching page of a stacked widget, refits the title and fades the page in if it
 * changed. The last form, count and notice identifier are remembered, so repeating a call with the
 * same values starts no new fade. Clicks leave through the two callbacks given to the constructor.
 */
#include "ui/collector/CollectorHeader.h"

#include "config/Formatting.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/BrackwynLoader.h"
#include "ui/kit/CircleIconButton.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/Shortcuts.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>

namespace brackwyn {

namespace CollectorHeaderText {

// Progress outranks a notice: when both are given the notice stays hidden, and it appears only if
// a later call still passes it without progress.
StatusForm statusForm(const std::optional<CollectorNotice>& notice, const std::optional<StagingProgress>& progress)
{
    if (progress) return StatusForm::progress;
    if (notice) return StatusForm::notice;
    return StatusForm::count;
}

// The count is written in plain digits, while progressText groups its total: 1000 staged items
// read "1000 items staged".
QString countText(std::int64_t itemCount)
{
    if (itemCount == 0) return QStringLiteral("Nothing staged yet");
    return QString::number(itemCount) + (itemCount == 1 ? QStringLiteral(" item staged") : QStringLiteral(" items staged"));
}

// The casts keep the fraction, so 250 of 1000 gives 0.25. A zero or negative total returns 0
// before the division. The result is not clamped here; LinearBar::setFraction does that for the
// bar.
double progressFraction(const StagingProgress& progress)
{
    if (progress.total <= 0) return 0;
    return static_cast<double>(progress.completed) / static_cast<double>(progress.total);
}

QString progressText(const StagingProgress& progress)
{
    if (progress.total <= 0) return QString::fromUtf8("Preparing items\u2026");
    // The cast drops the decimals, so 999 of 1000 reads 99 %, not 100 %.
    const auto percent = static_cast<std::int64_t>(progressFraction(progress) * 100);
    return QStringLiteral("Adding ") + QString::fromStdString(CountFormat::format(progress.total)) +
           QString::fromUtf8(" items\u2026 ") + QString::number(percent) + QStringLiteral(" %");
}

QString closeToolTip()
{
    return Shortcuts::withKey(QStringLiteral("Hide Collector"), Shortcuts::toggleCollector());
}

}  // namespace CollectorHeaderText

namespace {

// The bar of the progress line: a rounded track and its filled share.
class LinearBar : public QWidget {
public:
    explicit LinearBar(QWidget* parent) : QWidget(parent) { setFixedSize(90, 6); }
    void setFraction(double fraction)
    {
        // Keeps the filled part inside the track whatever share is passed in.
        fraction_ = std::clamp(fraction, 0.0, 1.0);
        update();
    }
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeColors::withOpacity(QColor(255, 255, 255), 0.12));
        const QRectF track(0, 0, width(), height());
        painter.drawRoundedRect(track, 3, 3);
        painter.setBrush(ThemeColors::accent());
        // Drawn over the track from its left edge: a fraction of 0.25 fills 22.5 of the 90 pixels.
        painter.drawRoundedRect(QRectF(0, 0, width() * fraction_, height()), 3, 3);
    }

private:
    double fraction_ = 0;
};

QFont calloutFont(QFont::Weight weight = QFont::Normal) { return textFont(TextStyle::callout, weight); }

// A status line: one line, cut with "…" and whole in its tooltip when the
// drawer is too narrow for it.
LineLimitedLabel* statusLabel(const QFont& font, QWidget* parent)
{
    auto* label = new LineLimitedLabel(1, parent);
    label->setFont(font);
    setTextColor(label, ThemeColors::textSecondary());
    return label;
}

// Label and tooltip are set together, so the tooltip always holds the full form of the words the
// label may have cut.
void setStatusText(LineLimitedLabel* label, const QString& text)
{
    label->setFullText(text);
    label->setToolTip(text);
}

}  // namespace

CollectorStagingProgressView::CollectorStagingProgressView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("collector.stagingProgress"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    bar_ = new LinearBar(this);
    spinner_ = new BrackwynLoader(std::nullopt, 12, "", this);
    label_ = statusLabel(calloutFont(), this);
    row->addWidget(bar_);
    row->addWidget(spinner_);
    row->addWidget(label_);
    // Runs the normal update once, so the text, the accessible name and the choice between bar and
    // spinner agree before the first report arrives.
    setProgress({});
}

void CollectorStagingProgressView::setProgress(const CollectorViewModel::StagingProgress& progress)
{
    // Stored first because isPreparing() and text() below both read progress_ rather than the
    // argument.
    progress_ = progress;
    bar_->setVisible(!isPreparing());
    spinner_->setVisible(isPreparing());
    // The bar is held as a plain QWidget because LinearBar is known only in this source file. The
    // cast holds as long as the constructor puts nothing but a LinearBar in bar_.
    static_cast<LinearBar*>(bar_)->setFraction(CollectorHeaderText::progressFraction(progress));
    setStatusText(label_, text());
    // One element for assistive technology, its text the whole line.
    setAccessibleName(text());
}

QString CollectorStagingProgressView::text() const { return CollectorHeaderText::progressText(progress_); }

// Either callback may be empty; the click handlers test for that before calling.
CollectorHeader::CollectorHeader(std::function<void()> onClose, std::function<void()> onCancelStaging, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)), onCancelStaging_(std::move(onCancelStaging))
{
    setObjectName(QStringLiteral("collector.header"));
    // As tall as its round close button, which would otherwise lose its
    // top and bottom edges.
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    symbol_ = new QLabel(this);
    symbol_->setToolTip(QStringLiteral("Collector"));
    symbol_->setPixmap(Symbols::pixmap("archivebox.fill", 14, ThemeColors::textPrimary(), devicePixelRatioF()));
    title_ = plainLabel(QStringLiteral("Collector"), textFont(TextStyle::headline, QFont::DemiBold), ThemeColors::textPrimary(), this);
    // The visible word is fixed, but setState gives this label the item count as its accessible
    // value, which is what the object name refers to.
    title_->setObjectName(QStringLiteral("collector.count"));
    titleRow->addWidget(symbol_);
    titleRow->addWidget(title_);
    row->addLayout(titleRow);

    // One page per status form. setState picks the page by pointer, so the order in which they are
    // added does not matter.
    status_ = new QStackedWidget(this);
    progressView_ = new CollectorStagingProgressView(status_);
    noticeRow_ = new QWidget(status_);
    noticeRow_->setObjectName(QStringLiteral("collector.notice"));
    auto* noticeLayout = new QHBoxLayout(noticeRow_);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    noticeLayout->setSpacing(5);
    noticeSymbol_ = new QLabel(noticeRow_);
    noticeLabel_ = statusLabel(calloutFont(QFont::Medium), noticeRow_);
    noticeLayout->addWidget(noticeSymbol_);
    noticeLayout->addWidget(noticeLabel_, 1);
    countLabel_ = statusLabel(calloutFont(), status_);
    status_->addWidget(progressView_);
    status_->addWidget(noticeRow_);
    status_->addWidget(countLabel_);
    row->addWidget(status_);
    // Takes up the spare width, which keeps the two buttons at the right edge however short the
    // status is.
    row->addStretch(1);

    cancel_ = new QPushButton(QStringLiteral("Cancel Staging"), this);
    cancel_->setFlat(true);
    cancel_->setToolTip(QStringLiteral("Cancel adding items. Nothing has been moved or deleted."));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancelStaging_) onCancelStaging_();
    });
    row->addWidget(cancel_);

    close_ = new CircleIconButton(CircleIconButtonStyle{28, ThemeColors::textSecondary()}, "chevron.down", this);
    close_->setObjectName(QStringLiteral("collector.close"));
    close_->setAccessibleName(QStringLiteral("Close Collector"));
    close_->setToolTip(CollectorHeaderText::closeToolTip());
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    row->addWidget(close_);
    // Must stay last, since setState touches nearly every widget made above. itemCount_ starts at
    // -1, so even this count of 0 is seen as a change.
    setState(0, std::nullopt, std::nullopt);
}

void CollectorHeader::fadeIn(QWidget* widget) { Motion::fadeIn(widget, 0.2); }

void CollectorHeader::setState(std::int64_t itemCount, const std::optional<CollectorNotice>& notice,
                               const std::optional<CollectorViewModel::StagingProgress>& progress)
{
    using CollectorHeaderText::StatusForm;
    const StatusForm form = CollectorHeaderText::statusForm(notice, progress);
    // Compared before form_ is overwritten on the next line; the other way round no change of form
    // would be noticed.
    const bool formChanged = form != form_;
    form_ = form;
    // Set in every form, so assistive technology can read the count even while progress or a
    // notice covers it.
    Accessibility::setValue(title_, QAccessible::StaticText, QString::number(itemCount));
    cancel_->setVisible(form == StatusForm::progress);
    QWidget* shown = nullptr;
    bool changed = formChanged;
    switch (form) {
    case StatusForm::progress:
        // statusForm returns progress only when the optional holds a value, so it can be
        // dereferenced here; the same goes for the notice below. Later reports of a running
        // request leave `changed` alone, so the line does not fade again at each step.
        progressView_->setProgress(*progress);
        shown = progressView_;
        break;
    case StatusForm::notice: {
        const QColor tint = toQColor(CollectorNotice::tint(notice->style));
        noticeSymbol_->setPixmap(Symbols::pixmap(CollectorNotice::symbolName(notice->style), 13, tint, devicePixelRatioF()));
        setStatusText(noticeLabel_, displayText(notice->message));
        setTextColor(noticeLabel_, tint);
        noticeRow_->setAccessibleName(noticeLabel_->fullText());
        changed = changed || noticeID_ != notice->id;
        noticeID_ = notice->id;
        shown = noticeRow_;
        break;
    }
    case StatusForm::count:
        setStatusText(countLabel_, CollectorHeaderText::countText(itemCount));
        changed = changed || itemCount != itemCount_;
        shown = countLabel_;
        break;
    }
    // Keeps the rule that noticeID_ has a value only while a notice is the status shown.
    if (form != StatusForm::notice) noticeID_.reset();
    // Remembered in every form, not just the count's, so the next comparison is against the latest
    // count.
    itemCount_ = itemCount;
    // The page must be current, and the cancel button's visibility settled, before fitTitle
    // measures them. The fade comes last, on the page now in front.
    status_->setCurrentWidget(shown);
    fitTitle();
    if (changed) fadeIn(shown);
}

void CollectorHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitTitle();
}

// Works from size hints, not from present widths, so the answer does not depend on whether the
// title is showing at the moment.
void CollectorHeader::fitTitle()
{
    // A drawer too narrow for both keeps the status, which says more, and
    // drops the word beside the symbol; the symbol's tooltip still names it.
    const auto* row = static_cast<QHBoxLayout*>(layout());
    const QMargins margins = row->contentsMargins();
    int others = margins.left() + symbol_->sizeHint().width() + row->spacing() +
                 status_->currentWidget()->sizeHint().width() + row->spacing() + close_->sizeHint().width() +
                 margins.right();
    // isHidden() tells whether the button itself was hidden. isVisible() would also be false while
    // the header is not yet on screen, and the button's width would be left out.
    if (!cancel_->isHidden()) others += row->spacing() + cancel_->sizeHint().width();
    // The 6 is the spacing between symbol and title. If the rest needs 300 pixels and the title
    // 70, the title shows from a width of 376 up.
    title_->setVisible(width() >= others + 6 + title_->sizeHint().width());
}

// Gives the full words of the current form, even where the label on screen has cut them.
QString CollectorHeader::statusText() const
{
    switch (form_) {
    case CollectorHeaderText::StatusForm::progress: return progressView_->text();
    case CollectorHeaderText::StatusForm::notice: return noticeLabel_->fullText();
    case CollectorHeaderText::StatusForm::count: return countLabel_->fullText();
    }
    return {};
}

}  // namespace brackwyn

#include "moc_CollectorHeader.cpp"
