// The main window keeps the size it was given whatever its pages show: a
// page whose content grows (a long summary line, a tall panel) never makes
// the window grow by itself.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Shell/KVMainWindow.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(KVMainWindow, AGrowingPageDoesNotResizeTheWindow)
{
    KVMainWindow window;
    auto *login = new QWidget;
    auto *pages = new QWidget;
    auto *layout = new QVBoxLayout(pages);
    auto *line = new QLabel(QStringLiteral("short"));
    auto *panel = new QWidget;
    layout->addWidget(line);
    layout->addWidget(panel);
    window.setViews(login, pages);
    window.showTabView();
    ASSERT_TRUE(showActive(&window));
    const QSize given = window.size();
    ASSERT_EQ(given, QSize(900, 600));

    const struct
    {
        const char *name;
        std::function<void()> grow;
    } cases[] = {
        {"a line wider than the window", [&] { line->setText(QString(400, QLatin1Char('w'))); }},
        {"a panel taller than the window", [&] { panel->setMinimumHeight(700); }},
    };
    for (const auto &c : cases) {
        c.grow();
        for (int round = 0; round < 5; ++round)
            QApplication::processEvents();
        EXPECT_EQ(window.size(), given) << c.name;
    }
    EXPECT_EQ(window.minimumSize(), KVMainWindow::kMinimumSize) << "the user can still make it smaller";
}
