#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class LoginView;
class QLabel;
class QPushButton;
class QWidget;

// A thin client signs in in a window of its own instead of the main
// window's sign-in page: this window takes the sign-in form and is shown
// again after every failure. It is kHeight high (or the least height the
// form's rows need), taller by the error text when that takes more than one
// line (of the label's font, at least kOneLineTextHeight).
class LoginFloatingWindow : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHeight = 475;
    static constexpr int kWidth = 600;
    static constexpr int kOneLineTextHeight = 14;

    LoginFloatingWindow(LoginView *view, QObject *parent = nullptr);
    ~LoginFloatingWindow() override;

    // Arranges and shows the window: its height for the error shown (when
    // shouldDisplayError), the preferences button by the error's words,
    // centred when no error is shown, in front. A remembered account whose
    // computer was replaced by another loses its password in the form and
    // is told so.
    void displayFloatingWindow(bool shouldDisplayError, const QString &rememberedUser);
    // Closes the window (a thin client that signed in).
    void hideFloatingWindow();

    QWidget *mLoginWindowThinClient() const { return mWindow; }
    QLabel *mThinClientErrorLabel() const;
    QPushButton *mThinClientPreferencesButton() const;
    // Whether an error text shows the preferences button (true: it speaks
    // of proxy settings, in any of the languages), hides it (false: it has
    // a "click here" link of its own) or leaves it as it is.
    static std::optional<bool> preferencesButtonForError(const QString &plainText);
    static QString computerReplacedText();

private:
    QPointer<LoginView> mView;
    QPointer<QWidget> mWindow;
};
