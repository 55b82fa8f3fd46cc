// The check every screen's fitting test uses, on small hand-made widgets
// where the answer is known: text that fits, text cut, text shortened
// with and without its tooltip, a column off the view, and controls that
// overlap because a layout ran out of room, beside an overlay placed on
// purpose.

#include "support/LayoutAudit.h"
#include "ui/kit/Text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Matches a part of a message, so the cases need not repeat the full wording. An empty list gives
// false.
bool mentions(const std::vector<std::string>& problems, const std::string& what)
{
    return std::any_of(problems.begin(), problems.end(),
                       [&](const std::string& p) { return p.find(what) != std::string::npos; });
}

}  // namespace

TEST(LayoutAudit, FindsCutShortenedAndOverlappingText)
{
    struct Case {
        const char* name;
        std::function<void(QWidget&)> build;
        // A piece of text that some reported problem must contain: the widget's object name, a
        // column's heading, the word "overlap" or a code point. With nullptr the report has to be
        // empty, so an extra finding fails the case too.
        const char* problem;  // nullptr: none
    };
    const QString title = QStringLiteral("Choose Folder to Scan");
    const std::vector<Case> cases = {
        {"fits",
         [&](QWidget& w) {
             auto* row = new QHBoxLayout(&w);
             row->addWidget(new QLabel(title));
             row->addStretch(1);
         },
         nullptr},
        {"cut label",
         [&](QWidget& w) {
             auto* label = new QLabel(title, &w);
             label->setObjectName("cut");
             // Placed by hand without a layout, the label can be made narrower than its text.
             label->setGeometry(0, 0, 40, 20);
         },
         "cut"},
        {"label under its parent's edge",
         [&](QWidget& w) {
             auto* pane = new QWidget(&w);
             pane->setGeometry(0, 0, 60, 30);
             auto* label = new QLabel(title, pane);
             label->setObjectName("under");
             // The label itself is wide enough at 400 pixels; its parent, 60 wide, cuts it off.
             // Comparing the text with the label's own size would miss this.
             label->setGeometry(0, 0, 400, 20);
         },
         "under"},
        {"shortened without tooltip",
         [&](QWidget& w) {
             auto* label = new LineLimitedLabel(1, &w);
             label->setObjectName("short");
             label->setFullText(title.repeated(4));
             // The height is what the label asks for at this width, so the shortening comes from
             // the limit of one line and not from a label that is too low.
             label->setGeometry(0, 0, 120, label->heightForWidth(120));
         },
         "short"},
        {"shortened with tooltip",
         [&](QWidget& w) {
             auto* label = new LineLimitedLabel(1, &w);
             label->setFullText(title.repeated(4));
             // The same shortened label as before, except that the tooltip still gives the full
             // text; this alone makes it acceptable.
             label->setToolTip(plainToolTip(title.repeated(4)));
             label->setGeometry(0, 0, 120, label->heightForWidth(120));
         },
         nullptr},
        {"button cut",
         [&](QWidget& w) {
             auto* button = new QPushButton(QStringLiteral("Copy Path"), &w);
             button->setObjectName("button");
             button->setGeometry(0, 0, 50, 28);
         },
         "button"},
        {"column off the view",
         [&](QWidget& w) {
             auto* model = new QStandardItemModel(1, 3, &w);
             model->setHorizontalHeaderLabels({"Name", "Size", "Modified"});
             auto* view = new QTreeView(&w);
             view->setModel(model);
             // Otherwise the header would size the last column itself. With three columns of 150
             // in a view 320 wide, "Modified" runs from 300 to 450 and shows 20 pixels at most.
             view->header()->setStretchLastSection(false);
             for (int c = 0; c < 3; ++c) view->setColumnWidth(c, 150);
             view->setGeometry(0, 0, 320, 200);
         },
         "Modified"},
        {"squeezed layout",
         [&](QWidget& w) {
             // A pane narrower than its layout needs: the window does not
             // grow for it.
             auto* pane = new QWidget(&w);
             pane->setGeometry(0, 0, 200, 120);
             auto* column = new QVBoxLayout(pane);
             // Six buttons of at least 40 pixels need 240 before any spacing, twice the pane's
             // height of 120, so the layout cannot keep them apart.
             for (int i = 0; i < 6; ++i) {
                 auto* button = new QPushButton(QStringLiteral("Row %1").arg(i));
                 button->setMinimumHeight(40);
                 button->setObjectName(QStringLiteral("row%1").arg(i));
                 column->addWidget(button);
             }
         },
         "overlap"},
        {"overlay placed on purpose",
         [&](QWidget& w) {
             auto* row = new QHBoxLayout(&w);
             row->addWidget(new QLabel(QStringLiteral("Map")));
             row->addStretch(1);
             // The card is a child of the window but not in its layout, and it lies over the
             // corner where the row puts its first label. Such an overlap must not be reported.
             auto* card = new QLabel(QStringLiteral("Hover"), &w);
             card->setGeometry(0, 0, 80, 20);
         },
         nullptr},
        // A symbol character no installed font has draws an empty box; the
        // arrows and the check mark of the fonts installed are drawn.
        {"symbol without a font",
         [&](QWidget& w) {
             auto* row = new QHBoxLayout(&w);
             // This character takes two UTF-16 units in a QString, so the check has to join them
             // to name the code point U+1F512.
             auto* badge = new QLabel(QString::fromUtf8("\U0001F512 System Protected"));
             badge->setObjectName("badge");
             row->addWidget(badge);
             row->addStretch(1);
         },
         "U+1F512"},
        {"symbols some font draws",
         [&](QWidget& w) {
             auto* row = new QHBoxLayout(&w);
             row->addWidget(new QLabel(QString::fromUtf8("\u2191\u2193 Navigate \u2713 \u2026")));
             row->addStretch(1);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own window, which owns what the case builds and deletes it at the end
        // of the round.
        QWidget window;
        window.resize(400, 120);
        c.build(window);
        window.show();
        // Lets pending layout and show events finish, so that the audit reads final positions.
        QCoreApplication::processEvents();
        const std::vector<std::string> problems = layoutProblems(window);
        if (!c.problem) {
            // The message is evaluated only when the check fails, so front() is not called on an
            // empty list here. Below, a failure can also mean an empty list, hence the test for
            // it.
            EXPECT_TRUE(problems.empty()) << problems.front();
        } else {
            EXPECT_TRUE(mentions(problems, c.problem)) << (problems.empty() ? "none" : problems.front());
        }
    }
}
