#include "Kavora/Restore/AdoptAnotherComputerViewController.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

struct FailurePhrase
{
    const char *found;
    const char *reason;
};

// What the tool says, and how the window words it.
const FailurePhrase kFailurePhrases[] = {
    {"network is unreachable", "due to network issues"},
    {"authentication failure", "due to authentication failure"},
    {"password mismatch", "due to password mismatch"},
    {"failed to get the device information", "due to Failed to get the device information"},
    {"encryption verification failed", "as encryption verification has failed"},
    {"account has been cancelled", "due to account cancellation"},
    {"account has been expired", "as account has expired"},
    {"account is under maintenance", "as account is under maintenance"},
    {"quota exceeded", "as the quota has exceeded"},
    {"account has been blocked", "as account has been blocked"},
};

const char kDeviceDeleted[] = "device is deleted";
// Locations that say nothing of where a device was: nothing of its
// settings can be carried over from them.
const QStringList kUnknownLocations = {QStringLiteral("NA"), QStringLiteral("Default")};

const FailurePhrase *phraseIn(const QString &error)
{
    for (const FailurePhrase &phrase : kFailurePhrases) {
        if (error.contains(QLatin1String(phrase.found), Qt::CaseInsensitive))
            return &phrase;
    }
    return nullptr;
}

QString shortened(const QString &name, int from)
{
    return name.size() >= from ? QStringLiteral("%1...%2").arg(name.left(3), name.right(3)) : name;
}

// The table's columns: header and record key.
const QList<QPair<QString, QString>> &deviceColumns()
{
    static const QList<QPair<QString, QString>> columns = {{QStringLiteral("Computer"), QStringLiteral("nick_name")},
                                                          {QStringLiteral("System"), QStringLiteral("os")},
                                                          {QStringLiteral("Location"), QStringLiteral("loc")},
                                                          {QStringLiteral("Device"), QStringLiteral("device_id")}};
    return columns;
}

QLabel *wrappedLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// A page's buttons, at its right.
QHBoxLayout *adoptWindowButtonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *button : buttons)
        row->addWidget(button);
    return row;
}

} // namespace

AdoptAnotherComputerViewController::AdoptAnotherComputerViewController(QObject *parent) : QObject(parent)
{
}

AdoptAnotherComputerViewController::~AdoptAnotherComputerViewController()
{
    delete mWindow;
}

QString AdoptAnotherComputerViewController::adoptFailureText(const QString &error, const QString &nickname)
{
    if (error.contains(QLatin1String(kDeviceDeleted), Qt::CaseInsensitive))
        return TRLocalizedString(QStringLiteral("Unable to proceed as device is deleted/removed"));
    const FailurePhrase *phrase = phraseIn(error);
    if (!phrase)
        return error;
    return TRLocalizedString(QStringLiteral("Your computer '%1' could not be replaced %2. Try again."))
        .arg(shortened(nickname, 41), TRLocalizedString(QLatin1String(phrase->reason)));
}

QString AdoptAnotherComputerViewController::linkCreateFailureText(const QString &error)
{
    if (error.contains(QLatin1String(kDeviceDeleted), Qt::CaseInsensitive))
        return TRLocalizedString(QStringLiteral("Unable to proceed as device is deleted/removed"));
    const FailurePhrase *phrase = phraseIn(error);
    if (!phrase)
        return error;
    return TRLocalizedString(QStringLiteral("New device could not be added %1. Try again.")).arg(TRLocalizedString(QLatin1String(phrase->reason)));
}

QString AdoptAnotherComputerViewController::validNickname(const QString &text)
{
    // A computer's folder on the server takes the characters its own name would.
    return TRUtility::getValidRemoteFolderName(text);
}

QString AdoptAnotherComputerViewController::currentNickName(const QString &accountUserName)
{
    const QString saved = TRUtility::computerNamesEntry(accountUserName).value(QStringLiteral("MultipleMacFolderName")).toString();
    return saved.isEmpty() ? TRUtility::machineName() : saved;
}

bool AdoptAnotherComputerViewController::isSettingsTransferPossible(const QVariantMap &record)
{
    const QString location = record.value(QStringLiteral("loc")).toString();
    return !location.isEmpty() && !kUnknownLocations.contains(location)
        && record.value(QStringLiteral("os")).toString().contains(KVDeviceCommand::kSystemName);
}

QString AdoptAnotherComputerViewController::confirmationText(const QString &nickname)
{
    return TRLocalizedString(QStringLiteral("Backup sets, scheduled jobs, %1 application settings, etc., will be transferred to the "
                                            "new computer, on replacing the existing computer '%2'."))
        .arg(TRLocalizedString(QStringLiteral("ApplicationFullName")), nickname);
}

QString AdoptAnotherComputerViewController::accountUserName() const
{
    return mMainController ? mMainController->accountUserName() : QString();
}

void AdoptAnotherComputerViewController::build()
{
    mWindow = new QDialog;
    mWindow->setObjectName(QStringLiteral("AdoptComputerWindow"));
    mWindow->setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    mWindow->setWindowModality(Qt::ApplicationModal);
    mWindow->resize(620, 360);
    mPages = new QStackedWidget(mWindow);
    auto *layout = new QVBoxLayout(mWindow);
    layout->addWidget(mPages);

    // The choice.
    auto *choice = new QWidget;
    auto *choiceLayout = new QVBoxLayout(choice);
    choiceLayout->addWidget(wrappedLabel(TRLocalizedString(
        QStringLiteral("This account already backs up other computers. Replace one of them with this computer, or add this "
                       "computer as a new device."))));
    mAdoptLinkButton = new QPushButton(TRLocalizedString(QStringLiteral("Replace Existing")));
    mNewDeviceButton = new QPushButton(TRLocalizedString(QStringLiteral("Add New Device")));
    choiceLayout->addStretch();
    choiceLayout->addLayout(adoptWindowButtonRow({mAdoptLinkButton, mNewDeviceButton}));
    mPages->insertWidget(ChoicePage, choice);

    // The device list.
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->addWidget(wrappedLabel(TRLocalizedString(QStringLiteral("Select the computer to replace"))));
    mTableView = new QTableWidget(0, int(deviceColumns().size()));
    QStringList headers;
    for (const auto &column : deviceColumns())
        headers << TRLocalizedString(column.first);
    mTableView->setHorizontalHeaderLabels(headers);
    mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    mTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTableView->horizontalHeader()->setStretchLastSection(true);
    mTableView->verticalHeader()->hide();
    listLayout->addWidget(mTableView);
    mCreateLinkButton = new QPushButton(TRLocalizedString(QStringLiteral("Continue")));
    mCreateNewBucketButton = new QPushButton(TRLocalizedString(QStringLiteral("Add New Device")));
    listLayout->addLayout(adoptWindowButtonRow({mCreateNewBucketButton, mCreateLinkButton}));
    mPages->insertWidget(DeviceListPage, list);

    // The nickname asked when the name is taken.
    auto *nickname = new QWidget;
    auto *nicknameLayout = new QVBoxLayout(nickname);
    mNickNameStatus = wrappedLabel(QString());
    mNickNameField = new QLineEdit;
    mProceedButton = new QPushButton(TRLocalizedString(QStringLiteral("Proceed")));
    nicknameLayout->addWidget(mNickNameStatus);
    nicknameLayout->addWidget(mNickNameField);
    nicknameLayout->addStretch();
    nicknameLayout->addWidget(mProceedButton, 0, Qt::AlignRight);
    mPages->insertWidget(NicknamePage, nickname);

    // The confirmation that the replaced computer's settings come along.
    auto *confirmation = new QWidget;
    auto *confirmationLayout = new QVBoxLayout(confirmation);
    mProceedWindowTextLbl = wrappedLabel(QString());
    confirmationLayout->addWidget(mProceedWindowTextLbl);
    confirmationLayout->addStretch();
    mSkipButton = new QPushButton(TRLocalizedString(QStringLiteral("Skip")));
    mContinueButton = new QPushButton(TRLocalizedString(QStringLiteral("Continue")));
    confirmationLayout->addLayout(adoptWindowButtonRow({mSkipButton, mContinueButton}));

    // The outcome: both successes and the failure share one page layout.
    for (Page page : {CreateSuccessPage, AdoptSuccessPage, FailurePage}) {
        auto *outcome = new QWidget;
        auto *outcomeLayout = new QVBoxLayout(outcome);
        outcomeLayout->addStretch();
        mPages->insertWidget(page, outcome);
    }
    mPages->insertWidget(ConfirmationPage, confirmation);
    mStatusLabel = wrappedLabel(QString());
    mNoteLabel = wrappedLabel(QString());
    mFinishButton = new QPushButton(TRLocalizedString(QStringLiteral("Finish")));

    connect(mAdoptLinkButton, &QPushButton::clicked, this, [this] { showPage(DeviceListPage); });
    connect(mNewDeviceButton, &QPushButton::clicked, this, [this] { createBucket(mNickNameField->text()); });
    connect(mCreateNewBucketButton, &QPushButton::clicked, this, [this] { createBucket(mNickNameField->text()); });
    connect(mCreateLinkButton, &QPushButton::clicked, this, &AdoptAnotherComputerViewController::createLinkAction);
    connect(mProceedButton, &QPushButton::clicked, this, [this] { createBucket(mNickNameField->text()); });
    connect(mContinueButton, &QPushButton::clicked, this, [this] { adoptLinkCreate(false); });
    connect(mSkipButton, &QPushButton::clicked, this, [this] { adoptLinkCreate(true); });
    connect(mNickNameField, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString valid = validNickname(text);
        if (valid != text)
            mNickNameField->setText(valid.isEmpty() ? currentNickName(accountUserName()) : valid);
    });
    connect(mFinishButton, &QPushButton::clicked, this, [this] {
        if (currentPage() == FailurePage) {
            handleFailureCase();
            return;
        }
        mWindow->hide();
        emit finished();
    });
    // Closing the window by its title bar leaves the question open: the
    // choice comes back.
    connect(mWindow, &QDialog::rejected, this, [this] {
        if (currentPage() == FailurePage)
            handleFailureCase();
        else if (currentPage() == ConfirmationPage)
            showPage(DeviceListPage);
        else if (currentPage() != CreateSuccessPage && currentPage() != AdoptSuccessPage)
            showChoiceWindow();
        else
            emit finished();
    });
}

AdoptAnotherComputerViewController::Page AdoptAnotherComputerViewController::currentPage() const
{
    return mPages ? Page(mPages->currentIndex()) : ChoicePage;
}

void AdoptAnotherComputerViewController::reloadData()
{
    if (!mWindow)
        build();
    mTableView->setRowCount(int(mListOfDevices.size()));
    for (int row = 0; row < mListOfDevices.size(); ++row) {
        const QVariantMap record = mListOfDevices.at(row).toMap();
        for (int column = 0; column < deviceColumns().size(); ++column)
            mTableView->setItem(row, column, new QTableWidgetItem(record.value(deviceColumns().at(column).second).toString()));
    }
    if (!mListOfDevices.isEmpty())
        mTableView->selectRow(0);
    mNickNameField->setText(currentNickName(accountUserName()));
}

void AdoptAnotherComputerViewController::showChoiceWindow()
{
    if (!mWindow)
        build();
    mAdoptLinkButton->setEnabled(!mListOfDevices.isEmpty());
    showPage(ChoicePage);
}

void AdoptAnotherComputerViewController::showPage(Page page)
{
    setBusy(false);
    // The outcome's label, note and button move to the page shown.
    if (page == CreateSuccessPage || page == AdoptSuccessPage || page == FailurePage) {
        auto *layout = static_cast<QVBoxLayout *>(mPages->widget(page)->layout());
        layout->insertWidget(0, mStatusLabel);
        layout->insertWidget(1, mNoteLabel);
        layout->addWidget(mFinishButton, 0, Qt::AlignRight);
        mFinishButton->setText(TRLocalizedString(page == FailurePage ? QStringLiteral("OK") : QStringLiteral("Finish")));
        mNoteLabel->setVisible(page == AdoptSuccessPage);
    }
    mPages->setCurrentIndex(page);
    mWindow->show();
    mWindow->raise();
}

void AdoptAnotherComputerViewController::setBusy(bool busy)
{
    for (QPushButton *button :
         {mAdoptLinkButton, mNewDeviceButton, mCreateLinkButton, mCreateNewBucketButton, mProceedButton, mContinueButton, mSkipButton})
        button->setEnabled(!busy);
    if (!busy)
        mAdoptLinkButton->setEnabled(!mListOfDevices.isEmpty());
}

void AdoptAnotherComputerViewController::createLinkAction()
{
    const int row = mTableView->currentRow();
    if (!mMainController || row < 0 || row >= mListOfDevices.size())
        return;
    const QVariantMap record = mListOfDevices.at(row).toMap();
    mSelectedNickName = record.value(QStringLiteral("nick_name")).toString();
    if (!isSettingsTransferPossible(record)) {
        adoptLinkCreate(false);
        return;
    }
    mProceedWindowTextLbl->setText(confirmationText(shortened(mSelectedNickName, 25)));
    mProceedWindowTextLbl->setToolTip(confirmationText(mSelectedNickName));
    showPage(ConfirmationPage);
}

void AdoptAnotherComputerViewController::adoptLinkCreate(bool skipSettings)
{
    const int row = mTableView->currentRow();
    if (!mMainController || row < 0 || row >= mListOfDevices.size())
        return;
    // The device taken over gets this computer's name.
    QVariantMap record = mListOfDevices.at(row).toMap();
    record.insert(QStringLiteral("nick_name"), currentNickName(accountUserName()));
    mMainController->setIsPropogationSkip(skipSettings);
    setBusy(true);
    mMainController->linkBucketForUser(record, mIsLoginTime);
}

void AdoptAnotherComputerViewController::createBucket(const QString &nickname)
{
    if (!mMainController)
        return;
    QString valid = validNickname(nickname);
    if (valid.isEmpty())
        valid = currentNickName(accountUserName());
    setBusy(true);
    mMainController->createBucketWithNickname(valid, true);
}

void AdoptAnotherComputerViewController::updateSuccessWindow(const QString &nickname)
{
    if (!mWindow)
        build();
    const QString text = TRLocalizedString(QStringLiteral(" Your computer '%1' is successfully added for backup.")).arg(nickname);
    mStatusLabel->setText(text);
    mStatusLabel->setToolTip(text);
    showPage(CreateSuccessPage);
}

void AdoptAnotherComputerViewController::updateFailureNicknameWindow(const QString &nickname)
{
    if (!mWindow)
        build();
    mNickNameStatus->setText(
        TRLocalizedString(QStringLiteral("A computer with the name '%1' already exists. Provide a different name to continue."))
            .arg(shortened(nickname, 16)));
    mNickNameField->setText(nickname);
    showPage(NicknamePage);
}

void AdoptAnotherComputerViewController::updateSuccessAdoptionWindow()
{
    if (!mWindow)
        build();
    mStatusLabel->setText(TRLocalizedString(QStringLiteral("Successfully adopted the computer")));
    mNoteLabel->setText(TRLocalizedString(QStringLiteral("Your computer '%1' is ready for backup.\nBackups for '%2' will stop henceforth."))
                            .arg(currentNickName(accountUserName()), mSelectedNickName));
    showPage(AdoptSuccessPage);
}

void AdoptAnotherComputerViewController::adoptFailureWindowWithErrorMessage(const QString &error)
{
    if (!mWindow)
        build();
    // A network failure leaves the device list for another attempt.
    mFailureIsFatal = !phraseIn(error) || QString::fromLatin1(phraseIn(error)->found) != QLatin1String("network is unreachable");
    if (error.contains(QLatin1String(kDeviceDeleted), Qt::CaseInsensitive))
        mFailureIsFatal = true;
    mStatusLabel->setText(adoptFailureText(error, mSelectedNickName));
    showPage(FailurePage);
}

void AdoptAnotherComputerViewController::linkCreateFailureWindowWithErrorMessage(const QString &error)
{
    if (error.contains(QLatin1String("bucket exists with same nick name"))) {
        updateFailureNicknameWindow(mNickNameField ? validNickname(mNickNameField->text()) : QString());
        return;
    }
    if (!mWindow)
        build();
    mFailureIsFatal = !phraseIn(error) || QString::fromLatin1(phraseIn(error)->found) != QLatin1String("network is unreachable");
    mStatusLabel->setText(linkCreateFailureText(error));
    showPage(FailurePage);
}

void AdoptAnotherComputerViewController::handleFailureCase()
{
    if (!mFailureIsFatal) {
        showChoiceWindow();
        return;
    }
    mWindow->hide();
    if (mMainController)
        mMainController->postActionOnAdoptOrLinkCreateFailure(QStringLiteral("failed to get the device information"));
    emit finished();
}
