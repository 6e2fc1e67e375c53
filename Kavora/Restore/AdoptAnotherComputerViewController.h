#pragma once
#include <QObject>
#include <QPointer>
#include <QDialog>
#include <QVariantList>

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
// the device list, the nickname asked when a name is taken, the two
// successes and the failure. It never blocks the window's thread.
class AdoptAnotherComputerViewController : public QObject
{
    Q_OBJECT
public:
    enum Page { ChoicePage, DeviceListPage, NicknamePage, CreateSuccessPage, AdoptSuccessPage, FailurePage };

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

signals:
    // The window closed after the last page (a success, or the failure's OK).
    void finished();

private:
    void build();
    void showPage(Page page);
    void setBusy(bool busy);
    void createLinkAction();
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
    QLabel *mNoteLabel = nullptr;
    QPushButton *mFinishButton = nullptr;
};
