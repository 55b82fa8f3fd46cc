#include "ui/kit/ScrollColumn.h"

namespace brackwyn {

QScrollArea* scrollColumn(QWidget* body, const QString& objectName, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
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
