#pragma once

// A link to a web page: underlined text in the link colour followed by a
// small arrow symbol, opening its destination in the person's browser. It
// shows the pointing hand while hovered, and its tooltip names the whole
// address.

#include "ui/kit/UrlOpener.h"

#include <QAbstractButton>
#include <QUrl>

#include <optional>

namespace brackwyn {

class ExternalLink : public QAbstractButton {
    Q_OBJECT
public:
    ExternalLink(QUrl destination, std::optional<QString> title = std::nullopt, QWidget* parent = nullptr,
                 UrlOpener open = openWithDesktop);
    ~ExternalLink() override;

    // The short text of an address: host (as encoded), ":port" when one is
    // given, and the decoded path without one final "/"; the whole address
    // when it has no host. Scheme, user, query and fragment never show.
    static QString displayText(const QUrl& url);

    const QUrl& destination() const { return destination_; }
    // The title, else the address's short text.
    QString visibleText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QUrl destination_;
    std::optional<QString> title_;
    UrlOpener open_;
    bool hovered_ = false;
};

}  // namespace brackwyn
