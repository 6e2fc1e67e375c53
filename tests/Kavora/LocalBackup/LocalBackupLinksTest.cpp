// The local page's links are the windows' one kind of link.
#include "Kavora/Controls/NSButtonHover.h"
#include "Kavora/LocalBackup/LocalBackupView.h"
#include "LinkLook.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

// Shows the page, makes a link with NSButtonHover::linkButton as a model, and reads the look of
// both through linkLookOf. Only the text look is compared with the model; the other four traits
// are held to fixed values.
TEST(LocalBackupLinks, ThePagesLinksLookAndActAsTheSignInsLinks)
{
    AppTestEnvironment env;
    LocalBackupView view;
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();
    // The model link has no parent widget to delete it, so the unique_ptr owns it.
    const std::unique_ptr<NSButtonHover> reference(NSButtonHover::linkButton("Online Help", "reference"));
    const LinkLook link = linkLookOf(reference.get());
    for (QPushButton *button : {view.mScheduleNowLink, view.mViewExcludeLink, view.mViewLogLink}) {
        SCOPED_TRACE(button->objectName().toStdString());
        const LinkLook look = linkLookOf(button);
        EXPECT_EQ(look.text, link.text);
        EXPECT_TRUE(look.underlined);
        EXPECT_TRUE(look.hand);
        EXPECT_TRUE(look.flat);
        EXPECT_FALSE(look.pressedByReturn);
    }
}
