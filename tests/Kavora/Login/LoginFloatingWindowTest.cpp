// A thin client's own sign-in window: its height follows the error shown,
// its preferences button follows the error's words, and a remembered
// account whose computer was replaced loses its password in the form.
#include "Kavora/Login/LoginFloatingWindow.h"
#include "Kavora/Login/LoginView.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

// The window at its own size, as the user meets it.
void photograph(QWidget *window, const QString &name)
{
    const QString folder = builtProgram(QStringLiteral("screenshots"));
    // Creates missing parent folders too and succeeds when the folder already exists, so no caller
    // has to prepare it.
    QDir().mkpath(folder);
    // A picture that cannot be saved is reported under its name, yet the checks after it still
    // run.
    EXPECT_TRUE(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")))) << qPrintable(name);
}

// One row holds the error put into the form, the state the preferences button starts in, and what
// the window must make of both.
struct ErrorCase
{
    const char *name;
    QString text;
    // Set opposite to buttonAfter where the words or a link should decide, so those rows fail if
    // the window leaves the button alone.
    bool buttonBefore;
    bool buttonAfter;
    bool taller;
};

} // namespace

TEST(LoginFloatingWindow, TheErrorShownDecidesTheHeightAndThePreferencesButton)
{
    AppTestEnvironment env;
    const QString longText = QStringLiteral("Unable to connect to the server. ").repeated(6);
    // The last row has both a link and proxy words and expects the button, so the proxy words
    // outweigh the link.
    const QList<ErrorCase> cases{
        {"no error", QString(), true, true, false},
        {"one line", QStringLiteral("Invalid password"), true, true, false},
        {"several lines", longText, true, true, true},
        {"proxy words", QStringLiteral("Check your Proxy Settings"), false, true, false},
        {"proxy words in capitals", QStringLiteral("check your PROXY SETTINGS"), false, true, false},
        {"German", QStringLiteral("Prüfen Sie die Proxy-Voreinstellungen"), false, true, false},
        {"French", QStringLiteral("Vérifiez les Préférences du proxy"), false, true, false},
        {"Spanish", QStringLiteral("Revise las Preferencias del proxy"), false, true, false},
        {"a link of its own", QStringLiteral("Forgot your password? <a href=\"https://x.test\">Click here</a>"), true, false, false},
        {"a link and proxy words", QStringLiteral("<a href=\"kavora-proxy:\">click here</a> to open the proxy settings"), false, true, false},
    };
    for (const ErrorCase &row : cases) {
        LoginView view;
        // Declared after the view it points to, so it is destroyed first.
        LoginFloatingWindow window(&view);
        view.mErrorLabel->setText(row.text);
        view.mErrorLabel->setVisible(!row.text.isEmpty());
        view.mProxySettingsButton->setVisible(row.buttonBefore);
        // Disabled on purpose: the later check then proves that showing the window enables it
        // again.
        view.mLoginButton->setEnabled(false);
        window.displayFloatingWindow(!row.text.isEmpty(), QString());
        QWidget *shown = window.mLoginWindowThinClient();
        // Stops here on null, because the checks below dereference the pointer.
        ASSERT_NE(shown, nullptr) << row.name;
        EXPECT_TRUE(shown->isVisible()) << row.name;
        EXPECT_EQ(shown->objectName(), QStringLiteral("mLoginWindowThinClient"));
        EXPECT_EQ(view.window(), shown) << row.name << ": the form is in the window";
        EXPECT_EQ(view.mProxySettingsButton->isVisibleTo(shown), row.buttonAfter) << row.name;
        EXPECT_TRUE(view.mLoginButton->isEnabled()) << row.name;
        // The layout's minimum can exceed kHeight, for instance with larger fonts, so the greater
        // of the two is the height to expect.
        const int base = std::max(LoginFloatingWindow::kHeight, shown->minimumSizeHint().height());
        // A long error adds its wrapped height at the form's width to the base; a one-line error
        // adds nothing.
        EXPECT_EQ(shown->height(), base + (row.taller ? view.mErrorLabel->heightForWidth(LoginView::kFormWidth) : 0)) << row.name;
        if (row.text.isEmpty()) {
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            // The horizontal and vertical offsets are summed and may reach 4 pixels, which leaves
            // room for rounding: 2 across and 2 down still passes.
            EXPECT_LE((shown->geometry().center() - screen.center()).manhattanLength(), 4) << "centred without an error";
            photograph(shown, QStringLiteral("sign-in-thin-client-window"));
        }
        if (row.taller)
            photograph(shown, QStringLiteral("sign-in-thin-client-window-long-error"));
    }
}

TEST(LoginFloatingWindow, ARememberedAccountWhoseComputerWasReplacedLosesItsPasswordInTheForm)
{
    AppTestEnvironment env;
    // Alice alone gets a status file, so the row that remembers bob shows that another account's
    // file has no effect.
    const QString status = TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {QStringLiteral("alice")});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(status).path()));
    ASSERT_TRUE(PropertyList::writeFile(status, QVariantMap{{QStringLiteral("IsMachineAdopted"), true}}));

    struct Case
    {
        const char *name;
        QString remembered;
        QString typedName;
        QString password;
        // True where the form must give the replacement text and drop the password.
        bool told;
    };
    // Alice with an empty form is not told, while her name without a password is enough, so the
    // typed name matters and the password does not.
    const QList<Case> cases{{"another account", QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("pw"), false},
                            {"an empty form", QStringLiteral("alice"), QString(), QString(), false},
                            {"only a name", QStringLiteral("alice"), QStringLiteral("alice"), QString(), true},
                            {"name and password", QStringLiteral("alice"), QStringLiteral("alice"), QStringLiteral("pw"), true}};
    for (const Case &row : cases) {
        LoginView view;
        LoginFloatingWindow window(&view);
        view.mUsernameField->setText(row.typedName);
        view.mPasswordField->setText(row.password);
        window.displayFloatingWindow(false, row.remembered);
        // Comparing the match with the flag checks both directions: a row that is not told must
        // show some other text.
        EXPECT_EQ(view.mErrorLabel->text() == LoginFloatingWindow::computerReplacedText(), row.told) << row.name;
        EXPECT_EQ(view.ssoErrorLabel->text() == LoginFloatingWindow::computerReplacedText(), row.told) << row.name;
        // Where nothing is told the typed password has to survive, so bob's "pw" is still there.
        EXPECT_EQ(view.mPasswordField->text(), row.told ? QString() : row.password) << row.name;
        if (row.told && !row.password.isEmpty())
            photograph(window.mLoginWindowThinClient(), QStringLiteral("sign-in-thin-client-window-computer-replaced"));
    }
}
