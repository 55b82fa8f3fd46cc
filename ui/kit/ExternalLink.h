#pragma once

// A link to a web page: underlined text in the link colour followed by a
// small arrow symbol, opening its destination in the person's browser. It
// shows the pointing hand while hovered, and its tooltip names the whole
// address.

#include "shell/AppLinks.h"
#include "ui/kit/UrlOpener.h"

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>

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

// Lays a button's icon out after its title, 5 pixels apart, the icon at
// the small image size.
struct TrailingIconLabelStyle {
    static void apply(QAbstractButton* button);
};

// The label of a link drawn as a button: the title shown as it stands and
// the "arrow.up.right.square" symbol after it.
struct ExternalLinkButtonLabel {
    QString title;
    void applyTo(QAbstractButton* button) const;
};

// The row of the configured privacy-policy and terms links, the policy
// first; a missing link leaves no gap. The links carry the object names
// `identifier` + ".privacyPolicy" and ".terms".
class LegalLinks : public QWidget {
    Q_OBJECT
public:
    LegalLinks(const AppLinks& links, const QString& identifier, QWidget* parent = nullptr,
               UrlOpener open = openWithDesktop);

    // Whether there is anything to show: a privacy policy or terms.
    static bool hasLinks(const AppLinks& links);
};

}  // namespace brackwyn
