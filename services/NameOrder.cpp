/*
 * Builds a Qt collator and compares two UTF-8 names with it; keeping the two steps apart lets one
 * collator serve a whole sort.
 */
#include "services/NameOrder.h"

#include <QLocale>
#include <QString>

namespace brackwyn::NameOrder {

QCollator collator()
{
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

int compare(const QCollator& collator, std::string_view a, std::string_view b)
{
    // The sizes are passed because a view need not end in a zero byte.
    return collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                            QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
}

}  // namespace brackwyn::NameOrder
