#include "ui/kit/ScrollColumn.h"

#include <QScrollBar>

namespace brackwyn {

namespace {

class WholeBodyArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        if (!widget()) return QScrollArea::sizeHint();
        // Room for the bar that shows once the column is lower than its
        // body, so that the body keeps its width then.
        const int frame = 2 * frameWidth();
        const QSize body =
            widget()->sizeHint().expandedTo(widget()->minimumSizeHint()).expandedTo(widget()->minimumSize());
        return {body.width() + frame + verticalScrollBar()->sizeHint().width(), body.height() + frame};
    }
};

}  // namespace

QScrollArea* scrollColumn(QWidget* body, const QString& objectName, QWidget* parent, ColumnHint hint)
{
    auto* scroll = hint == ColumnHint::wholeBody ? new WholeBodyArea(parent) : new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    return scroll;
}

}  // namespace brackwyn
