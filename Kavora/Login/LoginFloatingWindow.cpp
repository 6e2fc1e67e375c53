#include "Kavora/Login/LoginFloatingWindow.h"

#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/ProductMark.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

LoginFloatingWindow::LoginFloatingWindow(LoginView *view, QObject *parent) : QObject(parent), mView(view) {}

LoginFloatingWindow::~LoginFloatingWindow()
{
    // The form goes back to its owner's care: the window must not delete it.
    if (mView && mWindow && mView->parentWidget() == mWindow)
        mView->setParent(nullptr);
    delete mWindow;
}

QLabel *LoginFloatingWindow::mThinClientErrorLabel() const
{
    return mView ? mView->mErrorLabel : nullptr;
}

QPushButton *LoginFloatingWindow::mThinClientPreferencesButton() const
{
    return mView ? mView->mProxySettingsButton : nullptr;
}

std::optional<bool> LoginFloatingWindow::preferencesButtonForError(const QString &plainText)
{
    const QString lower = plainText.toLower();
    if (plainText.contains(QLatin1String("Proxy Settings"), Qt::CaseInsensitive) || lower.contains(QLatin1String("voreinstellungen"))
        || lower.contains(QStringLiteral("préférences")) || lower.contains(QLatin1String("preferencias")))
        return true;
    if (plainText.contains(QLatin1String("click here"), Qt::CaseInsensitive))
        return false;
    return std::nullopt;
}

QString LoginFloatingWindow::computerReplacedText()
{
    return TRLocalizedString(QStringLiteral("You have been logged out as this computer has been replaced by another computer."));
}

void LoginFloatingWindow::displayFloatingWindow(bool shouldDisplayError, const QString &rememberedUser)
{
    KVAppTrace::log(QStringLiteral("Login:displayFloatingWindow"));
    if (!mView)
        return;
    const bool firstShow = !mWindow;
    if (firstShow) {
        mWindow = new QWidget(nullptr, Qt::Window);
        mWindow->setObjectName(QStringLiteral("mLoginWindowThinClient"));
        mWindow->setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
        mWindow->setWindowIcon(ProductMark::icon());
        auto *layout = new QVBoxLayout(mWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(mView);
        mView->show();
    }
    // A remembered account whose computer another one replaced signs in
    // again from the start.
    const QString statusPath = TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {rememberedUser});
    if (!rememberedUser.isEmpty() && QFile::exists(statusPath)
        && (!mView->mUsernameField->text().isEmpty() || !mView->mPasswordField->text().isEmpty())) {
        mView->mPasswordField->clear();
        mView->mErrorLabel->setText(computerReplacedText());
        mView->ssoErrorLabel->setText(computerReplacedText());
        mView->mErrorLabel->show();
        shouldDisplayError = true;
    }
    // The form keeps the room its rows need (here it holds the side
    // actions too).
    int height = std::max(kHeight, mWindow->minimumSizeHint().height());
    QLabel *error = mView->mErrorLabel;
    if (shouldDisplayError && !error->text().isEmpty()) {
        QTextDocument text;
        text.setHtml(error->text());
        // One line of the label's own font is what the window holds
        // already; a text that wraps onto more lines needs their room.
        const int textHeight = error->heightForWidth(LoginView::kFormWidth);
        const int oneLine = std::max(kOneLineTextHeight, error->heightForWidth(QWIDGETSIZE_MAX / 2));
        if (textHeight > oneLine)
            height += textHeight;
        if (const std::optional<bool> preferences = preferencesButtonForError(text.toPlainText()))
            mView->mProxySettingsButton->setVisible(*preferences);
    }
    mView->mLoginButton->setEnabled(true);
    mView->mProgressIndicator->hide();
    mWindow->resize(kWidth, height);
    if (!shouldDisplayError || firstShow) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            mWindow->move(screen->availableGeometry().center() - QPoint(kWidth / 2, height / 2));
    }
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void LoginFloatingWindow::hideFloatingWindow()
{
    if (mWindow)
        mWindow->close();
}
