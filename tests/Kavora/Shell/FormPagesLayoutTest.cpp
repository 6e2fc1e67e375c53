// The pages that hold a form (Scheduler, Settings, Devar Ereze) show it as
// one centred column of one width, so that moving from one to the other
// moves nothing but the content.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Scheduler/SchedulerView.h"
#include "Kavora/Settings/SettingsView.h"
#include "Kavora/DevarEreze/SyncView.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(FormPages, ShareOneCentredColumn)
{
    std::unique_ptr<QWidget> pages[] = {std::make_unique<SchedulerView>(), std::make_unique<SettingsView>(),
                                        std::make_unique<SyncView>()};
    for (const int width : {1000, 700}) {
        QList<QRect> columns;
        for (const auto &page : pages) {
            page->resize(width, 600);
            page->show();
            QApplication::processEvents();
            const QWidget *column = page->findChild<QWidget *>(QStringLiteral("formColumn"));
            ASSERT_TRUE(column) << page->metaObject()->className();
            columns << QRect(column->mapTo(page.get(), QPoint(0, 0)), column->size());
        }
        for (const QRect &column : columns) {
            EXPECT_EQ(column.width(), columns.first().width()) << width;
            EXPECT_NEAR(column.left(), columns.first().left(), 2) << width;
            EXPECT_LE(column.width(), SettingsView::kFormColumnWidth);
        }
        EXPECT_NEAR(columns.first().center().x(), width / 2, 12) << "centred in a window " << width << " wide";
    }
}

} // namespace
