#pragma once
#include <QObject>
#include <QPointer>
#include <QDialog>
#include <QVariantList>
#include <QVariantMap>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class RemoteViewController;

// The adopt window of a deduplicated account: this computer either takes
// over one of the account's device entries ("Replace Existing") or is
// added as a new one ("Add New Device"), and the outcome is shown in the
// same window. It writes nothing and talks to no server: every request
// goes to the restore page (RemoteViewController), whose answers come back
// through the update and failure operations.
//
// One application-modal dialog whose pages stand for the steps: the choice,
// the device list, the confirmation that the replaced computer's settings
// come along (or are skipped), the nickname asked when a name is taken, the
// two successes and the failure. It never blocks the window's thread.
class AdoptAnotherComputerViewController : public QObject
{
    Q_OBJECT
public:
    enum Page { ChoicePage, DeviceListPage, NicknamePage, CreateSuccessPage, AdoptSuccessPage, FailurePage, ConfirmationPage };

    explicit AdoptAnotherComputerViewController(QObject *parent = nullptr);
    ~AdoptAnotherComputerViewController() override;

    void setMainController(RemoteViewController *controller) { mMainController = controller; }
    void setListOfDevices(const QVariantList &devices) { mListOfDevices = devices; }
    QVariantList listOfDevices() const { return mListOfDevices; }
    void setIsLoginTime(bool isLoginTime) { mIsLoginTime = isLoginTime; }
    bool isLoginTime() const { return mIsLoginTime; }
    void reloadData();
    // Shows the choice page; "Replace Existing" only with devices listed.
    void showChoiceWindow();

    // Results from the restore page.
    void updateSuccessWindow(const QString &nickname);
    void updateFailureNicknameWindow(const QString &nickname);
    void updateSuccessAdoptionWindow();
    void adoptFailureWindowWithErrorMessage(const QString &error);
    void linkCreateFailureWindowWithErrorMessage(const QString &error);

    // The failure texts as the window shows them.
    static QString adoptFailureText(const QString &error, const QString &nickname);
    static QString linkCreateFailureText(const QString &error);
    // Letters, digits, "_", "-" and "–" of a name: what a device may be called.
    static QString validNickname(const QString &text);
    // The computer's name for its device: the one saved for the account,
    // else the machine name.
    static QString currentNickName(const QString &accountUserName);
    // Whether the settings of a device can be carried over when it is
    // replaced: a computer of this system's kind at a known location.
    static bool isSettingsTransferPossible(const QVariantMap &record);
    // The confirmation's sentence for the device replaced.
    static QString confirmationText(const QString &nickname);

    QDialog *window() const { return mWindow; }
    Page currentPage() const;
    QTableWidget *tableView() const { return mTableView; }
    QPushButton *adoptLinkButton() const { return mAdoptLinkButton; }
    QPushButton *newDeviceButton() const { return mNewDeviceButton; }
    QPushButton *createLinkButton() const { return mCreateLinkButton; }
    QPushButton *createNewBucketButton() const { return mCreateNewBucketButton; }
    QLineEdit *nickNameField() const { return mNickNameField; }
    QPushButton *proceedButton() const { return mProceedButton; }
    QPushButton *finishButton() const { return mFinishButton; }
    QLabel *statusLabel() const { return mStatusLabel; }
    QLabel *proceedWindowTextLbl() const { return mProceedWindowTextLbl; }
    QPushButton *continueButton() const { return mContinueButton; }
    QPushButton *skipButton() const { return mSkipButton; }

signals:
    // The window closed after the last page (a success, or the failure's OK).
    void finished();

private:
    void build();
    void showPage(Page page);
    void setBusy(bool busy);
    void createLinkAction();
    // Hands the selected device to the restore page, its settings carried
    // over unless skipped.
    void adoptLinkCreate(bool skipSettings);
    void createBucket(const QString &nickname);
    void handleFailureCase();
    QString accountUserName() const;

    QPointer<RemoteViewController> mMainController;
    QVariantList mListOfDevices;
    bool mIsLoginTime = false;
    bool mFailureIsFatal = false;
    QString mSelectedNickName;
    QPointer<QDialog> mWindow;
    QStackedWidget *mPages = nullptr;
    QTableWidget *mTableView = nullptr;
    QPushButton *mAdoptLinkButton = nullptr;
    QPushButton *mNewDeviceButton = nullptr;
    QPushButton *mCreateLinkButton = nullptr;
    QPushButton *mCreateNewBucketButton = nullptr;
    QLineEdit *mNickNameField = nullptr;
    QLabel *mNickNameStatus = nullptr;
    QPushButton *mProceedButton = nullptr;
    QLabel *mStatusLabel = nullptr;
    QLabel *mProceedWindowTextLbl = nullptr;
    QPushButton *mContinueButton = nullptr;
    QPushButton *mSkipButton = nullptr;
    QLabel *mNoteLabel = nullptr;
    QPushButton *mFinishButton = nullptr;
};
