// The tab list's marker: the page shown is marked only while an account is
// signed in, as a bar with a notch in the pages' colour at its right end.
#include "Kavora/Shell/KVMainTableView.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Shell/TabView.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {

const QColor kListBackground(0x1b, 0x33, 0x49);

} // namespace

TEST(KVMainTableView, TheRowShownIsMarkedWithANotchOnlyWhileSignedIn)
{
    KVTabViewController controller;
    TabView *window = controller.view();
    window->resize(900, 600);
    window->show();
    QList<KVTabViewController::Page> pages;
    for (const QString &title : {QStringLiteral("Backup"), QStringLiteral("Restore"), QStringLiteral("Settings")})
        pages.append({new QWidget, title});
    controller.setControllers(pages);
    controller.selectRow(1);
    KVMainTableView *list = window->mTableView;
    QCoreApplication::processEvents();
    // The notch takes the colour the page beside the list is painted in, as
    // the window shows it.
    const QPoint inPage = window->mTabView->mapTo(window, window->mTabView->rect().center());
    const QColor page = window->grab().toImage().pixel(inPage);
    ASSERT_NE(page.rgb(), KVMainTableView::kMarkerColor.rgb());
    ASSERT_NE(page.rgb(), kListBackground.rgb());

    struct Case
    {
        bool signedIn;
        QColor bar;   // left in the chosen row
        QColor notch; // at its right end, on the middle line
        const char *screenshot;
    };
    const Case cases[] = {
        {true, KVMainTableView::kMarkerColor, page, "tab-list-marker"},
        {false, kListBackground, kListBackground, nullptr},
        {true, KVMainTableView::kMarkerColor, page, nullptr}, // signed in again: the marker is back
    };
    for (const Case &c : cases) {
        controller.applyViewLogLook(c.signedIn);
        EXPECT_EQ(list->isLoggedIn(), c.signedIn);
        QCoreApplication::processEvents();
        const QRect row = list->visualItemRect(list->item(1));
        const QImage shown = list->viewport()->grab().toImage();
        const int middle = row.center().y();
        EXPECT_EQ(QColor(shown.pixel(row.left() + 4, middle)).rgb(), c.bar.rgb()) << "signed in: " << c.signedIn;
        EXPECT_EQ(QColor(shown.pixel(row.right() - 2, middle)).rgb(), c.notch.rgb()) << "signed in: " << c.signedIn;
        // The rows not shown carry no marker.
        const QRect other = list->visualItemRect(list->item(0));
        EXPECT_EQ(QColor(shown.pixel(other.left() + 4, other.center().y())).rgb(), kListBackground.rgb());
        if (c.screenshot)
            EXPECT_TRUE(saveScreenshot(window, QString::fromLatin1(c.screenshot)));
    }
}
