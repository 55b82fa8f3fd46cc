#pragma once

// The card at the top of the canvas column while a scan runs: the folder
// being read, how many items were found, how much was read, the rate, an
// optional note and Cancel. It has a one-line collapsed strip and an
// expanded card with a progress bar; its toggle asks the owner to switch.
// It holds no state: every value, the collapsed flag and both actions come
// from its owner, which hands it new inputs as the published progress
// changes.

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;

namespace brackwyn {

class BrackwynLoader;
class ScanProgressToggle;

// The card's texts, from its inputs.
namespace ScanProgressText {
// "Preparing…" before the first folder, else the path's last component
// (the path itself when that is empty).
QString folderName(std::string_view currentPath);
// "Scanning…" before the first folder; a path in the home folder (or the
// home folder itself) with that folder written "~"; the path itself
// otherwise or when the home folder is unknown. Compared as bytes.
QString displayPath(std::string_view currentPath, const std::optional<std::string>& homePath);
// "1,234 items".
QString itemsText(std::int64_t itemsFound);
// "· 1.2 GB" from 1 byte on; nothing below.
std::optional<QString> bytesText(std::int64_t bytesScanned);
// "(1,520 items/s)" for a rate above 0, truncated toward zero; nothing
// otherwise (also for a rate that is not a finite number).
std::optional<QString> rateText(double itemsPerSecond);
}  // namespace ScanProgressText

class ScanProgressView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        // 0 to 1; absent when unknown.
        std::optional<double> progress;
        // Raw bytes; empty before the first folder.
        std::string currentPath;
        std::int64_t itemsFound = 0;
        std::int64_t bytesScanned = 0;
        double itemsPerSecond = 0;
        std::optional<QString> note;
        bool isCollapsed = false;
        std::function<void()> onToggle;
        std::function<void()> onCancel;
    };

    struct Environment {
        // The real home folder; empty: the user database's.
        std::function<std::optional<std::string>()> homePath;
    };

    // The card's fixed colours.
    static QColor background();
    static QColor primaryText();
    static QColor secondaryText();
    static QColor tertiaryText();
    static QColor hairline();

    explicit ScanProgressView(Inputs inputs, QWidget* parent = nullptr, Environment environment = {});

    const Inputs& inputs() const { return inputs_; }
    void setInputs(Inputs inputs);

    // The collapsed strip and the expanded card; one of them is shown.
    QWidget* collapsedForm() const { return collapsed_; }
    QWidget* expandedForm() const { return expanded_; }
    QLabel* collapsedText() const { return collapsedText_; }
    QLabel* itemsLabel() const { return items_; }
    QLabel* bytesLabel() const { return bytes_; }
    QLabel* rateLabel() const { return rate_; }
    QLabel* folderLabel() const { return folder_; }
    QProgressBar* progressBar() const { return bar_; }
    // Null without a note.
    QLabel* noteLabel() const { return note_; }
    // The toggle and Cancel of the form on screen.
    ScanProgressToggle* toggle() const;
    QPushButton* cancelButton() const;
    // Escape cancels only through the expanded card.
    bool escapeCancels() const;

    static constexpr int folderNameMaxWidth = 180;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void cancel();

    Inputs inputs_;
    Environment environment_;
    QWidget* collapsed_;
    QLabel* collapsedText_;
    ScanProgressToggle* collapsedToggle_;
    QPushButton* collapsedCancel_;
    QWidget* expanded_;
    QLabel* items_;
    QLabel* bytes_;
    QLabel* rate_;
    QLabel* folder_;
    ScanProgressToggle* expandedToggle_;
    QPushButton* expandedCancel_;
    QProgressBar* bar_;
    QLabel* note_ = nullptr;
    QShortcut* escape_;
};

// The show/hide control: a symbol in a 28 × 24 rounded outline, which is
// also its hit area.
class ScanProgressToggle : public QAbstractButton {
    Q_OBJECT
public:
    ScanProgressToggle(std::string symbol, const QString& text, QWidget* parent = nullptr);
    const std::string& symbol() const { return symbol_; }
    QSize sizeHint() const override { return {28, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
};

}  // namespace brackwyn
