// The sign-in's links, its side actions, the password offers, the single
// sign-on help and the form's own text actions, are drawn and act as one
// kind of link.
#include "Kavora/Controls/NSButtonHover.h"
#include "Kavora/Login/LoginPasswordHelp.h"
#include "Kavora/Login/LoginSideActions.h"
#include "Kavora/Login/LoginView.h"
#include "LinkLook.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

TEST(LoginLinks, EveryLinkOfTheSignInLooksAndActsAsTheSameLink)
{
    AppTestEnvironment env;
    LoginView view;
    LoginSideActions side(&view);
    LoginPasswordHelp help(&view);
    const std::unique_ptr<NSButtonHover> reference(NSButtonHover::linkButton("Online Help", "reference"));
    const LinkLook link = linkLookOf(reference.get());
    ASSERT_TRUE(link.underlined);
    const char *const names[] = {"SignUpForNewAccount", "ForGotPassword", "mVideoTutorial", "onlineHelp",
                                 "AccountSettings", "Preferences", "SendErrorReport", "mBandwidthTestButton",
                                 "mResetPasswordButton", "mChangePasswordButton", "ssoHelpButton",
                                 "mDiffUserLoginButton", "mProxySettingsButton", "receiveCodeByEmail",
                                 "mResendCodeButton", "loginWIthKavoraAccount"};
    const QList<QWidget *> tops{&view, view.mLoginBottomView, help.mPasswordHelpView};
    // As the sign-in shows them, each at the room its window gives it.
    view.resize(900, 800);
    view.show();
    help.mPasswordHelpView->show();
    for (const char *name : names) {
        SCOPED_TRACE(name);
        QPushButton *button = nullptr;
        for (QWidget *top : std::as_const(tops)) {
            if (!button)
                button = top->findChild<QPushButton *>(QLatin1String(name));
        }
        ASSERT_NE(button, nullptr);
        button->show();
        QApplication::processEvents();
        const LinkLook look = linkLookOf(button);
        EXPECT_EQ(look.text, link.text);
        EXPECT_TRUE(look.underlined);
        EXPECT_TRUE(look.flat);
        EXPECT_FALSE(look.pressedByReturn);
        // The password offers show the arrow while their request runs.
        button->setEnabled(true);
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    }
}
