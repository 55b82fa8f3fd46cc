#include "ui/sheets/FullDiskAccessSheet.h"

#include "ui/kit/StyleSheetColor.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brackwyn {

QString FullDiskAccessSheet::titleText() { return QStringLiteral("Full Disk Access Recommended"); }

QString FullDiskAccessSheet::messageText()
{
    return QStringLiteral("Folders that belong to other users or to the system can't be read with your account's "
                          "permissions. Scans will still complete, but unreadable folders will be skipped.");
}

QString FullDiskAccessSheet::openSettingsText() { return QStringLiteral("Open Settings"); }

FullDiskAccessSheet::FullDiskAccessSheet(std::function<void()> onProceedWithoutFDA,
                                         std::function<void()> onOpenSettings, platform::UserDefaults& defaults,
                                         QWidget* parent)
    : QDialog(parent),
      onProceedWithoutFDA_(std::move(onProceedWithoutFDA)),
      onOpenSettings_(std::move(onOpenSettings)),
      defaults_(defaults)
{
    setObjectName(QStringLiteral("fullDiskAccess.sheet"));
    setWindowTitle(titleText());
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap("lock.shield.fill", 44, ThemeColors::accent(), devicePixelRatioF()));
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    title_ = plainLabel(titleText(), textFont(TextStyle::title2, QFont::DemiBold), ThemeColors::textPrimary(), this);
    title_->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title_);
    message_ = plainLabel(messageText(), textFont(TextStyle::body), ThemeColors::textSecondary(), this);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter);
    texts->addLayout(centredRow(message_, 420));
    column->addLayout(texts);

    auto* buttons = new QWidget(this);
    auto* buttonColumn = new QVBoxLayout(buttons);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(8);
    openSettings_ = new QPushButton(QIcon(Symbols::pixmap("arrow.up.forward.app", 16, Qt::white, devicePixelRatioF())),
                                    withoutMnemonics(openSettingsText()), buttons);
    openSettings_->setObjectName(QStringLiteral("fullDiskAccess.openSettings"));
    openSettings_->setMinimumHeight(32);
    openSettings_->setStyleSheet(ThemeColors::prominentButtonStyleSheet(6, QStringLiteral("6px 14px")));
    proceed_ = new QPushButton(QStringLiteral("Scan Without Full Disk Access"), buttons);
    proceed_->setObjectName(QStringLiteral("fullDiskAccess.proceed"));
    proceed_->setMinimumHeight(32);
    for (QPushButton* button : {openSettings_, proceed_}) {
        button->setAutoDefault(false);
        buttonColumn->addWidget(button);
    }
    column->addLayout(centredRow(buttons, 320));

    dontAsk_ = new QCheckBox(QStringLiteral("Don't ask again"), this);
    dontAsk_->setObjectName(QStringLiteral("fullDiskAccess.dontAskAgain"));
    dontAsk_->setFont(textFont(TextStyle::caption));
    setTextColor(dontAsk_, ThemeColors::textSecondary());
    dontAsk_->setChecked(defaults_.boolean(QString::fromLatin1(suppressSheetKey)).value_or(false));
    column->addWidget(dontAsk_, 0, Qt::AlignHCenter);

    // Each change is kept at once; the box neither closes the sheet nor
    // changes what the buttons do.
    connect(dontAsk_, &QCheckBox::toggled, this,
            [this](bool on) { defaults_.setBool(QString::fromLatin1(suppressSheetKey), on); });
    connect(openSettings_, &QPushButton::clicked, this, [this] {
        if (onOpenSettings_) onOpenSettings_();
        accept();
    });
    connect(proceed_, &QPushButton::clicked, this, [this] {
        if (onProceedWithoutFDA_) onProceedWithoutFDA_();
        accept();
    });
}

}  // namespace brackwyn
