#pragma once

// The two rows of the sidebar's locations list below the scan locations:
// "Choose Folder…", which asks for a folder to scan, and "Applications",
// which opens the Applications screen and stays lit while it is shown.
// Each is a sidebar-style button with an icon tile, a title and the key
// that does the same, shown as text only.

#include "ui/kit/SidebarRowChrome.h"

#include <functional>


namespace brackwyn {

class LineLimitedLabel;

class SidebarShortcutRow : public SidebarRowButton {
    Q_OBJECT
public:
    struct Look {
        std::string systemImage;
        QColor tileColor;
        QString title;
        bool titleOneLine = true;
        QString shortcutHint;
        bool hintOneLine = true;
        bool hintReadAloud = false;
        QString tooltip;
    };

    SidebarShortcutRow(const Look& look, std::function<void()> action, QWidget* parent = nullptr);
    QString titleText() const;
    QString shortcutText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    LineLimitedLabel* title_;
    LineLimitedLabel* hint_;
    bool titleOneLine_;
};

class ApplicationsRow : public SidebarShortcutRow {
    Q_OBJECT
public:
    ApplicationsRow(bool isSelected, std::function<void()> onOpen, QWidget* parent = nullptr);
    void setSelected(bool isSelected);
    bool isSelected() const { return isActive(); }

protected:
    void nextCheckState() override {}
};

class ChooseFolderRow : public SidebarShortcutRow {
    Q_OBJECT
public:
    explicit ChooseFolderRow(std::function<void()> onChoose, QWidget* parent = nullptr);
};

}  // namespace brackwyn
