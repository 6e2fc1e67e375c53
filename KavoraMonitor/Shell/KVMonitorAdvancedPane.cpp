/*
 * Shows and stores one account's automatic cleanup settings. loadPrefrences fills the controls
 * from the settings file, changes by the user set mChanged, and savePreferences writes the
 * controls back and clears the mark. While mLoading is set, the handlers take a change as the
 * code's own and ignore it. Switching the cleanup on counts as a change only after a question is
 * answered with Yes.
 */
#include "KavoraMonitor/Shell/KVMonitorAdvancedPane.h"

#include "CommonSources/SettingsPanes/AccountSettingsFile.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The names under which loadPrefrences reads and savePreferences writes; both must use the same
// ones, or stored choices would not come back.
const QString kAutomaticSync = QStringLiteral("AutomaticSync");
const QString kDays = QStringLiteral("mNumberOfDays");
const QString kPercentage = QStringLiteral("mPercentageOfFiles");

} // namespace

KVMonitorAdvancedPane::KVMonitorAdvancedPane(const QString &home, QWidget *parent) : QWidget(parent), mHome(home)
{
    setObjectName(QStringLiteral("advancedPane"));
    auto *layout = new QVBoxLayout(this);
    automaticSyncButton = new QCheckBox(TRLocalizedString(QStringLiteral("Clean up the online backup automatically")), this);
    automaticSyncButton->setObjectName(QStringLiteral("automaticSyncButton"));
    auto *about = new QLabel(TRLocalizedString(QStringLiteral("Files you deleted from this computer are removed from your online "
                                                              "backup as well, so that the backup does not keep them for ever.")),
                             this);
    about->setWordWrap(true);
    mLimits = new QLabel(TRLocalizedString(QStringLiteral("The cleanup stops when it would remove more than the share of "
                                                          "the backed-up files given here.")),
                         this);
    mLimits->setWordWrap(true);
    mNumberOfDays = new QSpinBox(this);
    mNumberOfDays->setObjectName(QStringLiteral("mNumberOfDays"));
    // The range bounds loaded values as well as typed ones: a stored 500 shows as 365.
    mNumberOfDays->setRange(1, 365);
    mNumberOfDays->setSuffix(TRLocalizedString(QStringLiteral(" days")));
    mPercentageOfFiles = new QSpinBox(this);
    mPercentageOfFiles->setObjectName(QStringLiteral("mPercentageOfFiles"));
    mPercentageOfFiles->setRange(1, 100);
    mPercentageOfFiles->setSuffix(QStringLiteral(" %"));
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow(TRLocalizedString(QStringLiteral("Clean up every:")), mNumberOfDays);
    form->addRow(TRLocalizedString(QStringLiteral("Remove at most:")), mPercentageOfFiles);
    layout->addWidget(automaticSyncButton);
    layout->addWidget(about);
    layout->addSpacing(8);
    layout->addWidget(mLimits);
    layout->addLayout(form);
    layout->addStretch();
    // toggled also fires when code sets the box, unlike clicked, so mLoading has to tell the two
    // apart.
    connect(automaticSyncButton, &QCheckBox::toggled, this, &KVMonitorAdvancedPane::automaticSync);
    for (QSpinBox *box : {mNumberOfDays, mPercentageOfFiles})
        connect(box, &QSpinBox::valueChanged, this, [this] {
            if (!mLoading)
                mChanged = true;
        });
}

void KVMonitorAdvancedPane::loadPrefrences(const QString &account, bool isStova)
{
    mAccount = account;
    mIsStova = isStova;
    // The file holds a map for each account under the account's name; an account not in it gives
    // an empty map, and so an unticked box and the default limits.
    const QVariantMap settings =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {mHome})).toMap().value(account).toMap();
    const auto number = [&](const QString &key, int otherwise) {
        const int value = settings.value(key).toInt();
        // A missing, non-numeric, zero or negative value falls back: 14 stays 14, while 0 becomes
        // the default.
        return value > 0 ? value : otherwise;
    };
    // Without this, ticking the box here would open the confirmation question as if the user had
    // switched the cleanup on.
    mLoading = true;
    automaticSyncButton->setChecked(settings.value(kAutomaticSync).toBool());
    mNumberOfDays->setValue(number(kDays, kDefaultDays));
    mPercentageOfFiles->setValue(number(kPercentage, kDefaultPercentage));
    mLoading = false;
    for (QWidget *limit : {static_cast<QWidget *>(mLimits), static_cast<QWidget *>(mNumberOfDays),
                           static_cast<QWidget *>(mPercentageOfFiles)})
        limit->setVisible(isStova);
    // The controls now start from what was loaded, so nothing is pending yet.
    mChanged = false;
}

// Switching the cleanup on deletes from the backup: the user confirms.
void KVMonitorAdvancedPane::automaticSync(bool on)
{
    if (mLoading)
        return;
    // Switching off needs no question and counts as a change at once.
    if (!on) {
        mChanged = true;
        return;
    }
    auto *question = new QMessageBox(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")),
                                     TRLocalizedString(QStringLiteral("Files deleted from this computer will also be deleted from "
                                                                      "your online backup at each cleanup. Switch the automatic "
                                                                      "cleanup on?")),
                                     QMessageBox::Yes | QMessageBox::No, this);
    question->setObjectName(QStringLiteral("autoSyncWindow"));
    // The box frees itself once closed, because open below returns at once and nothing here waits
    // for the answer.
    question->setAttribute(Qt::WA_DeleteOnClose);
    mQuestion = question;
    connect(question, &QMessageBox::finished, this, [this, question] {
        // Any ending but Yes, Escape included, takes the tick back.
        if (question->clickedButton() == question->button(QMessageBox::Yes)) {
            mChanged = true;
            return;
        }
        // Guarded so that taking the tick back does not count as a change by the user; mChanged
        // keeps the value it had.
        mLoading = true;
        automaticSyncButton->setChecked(false);
        mLoading = false;
    });
    question->open();
}

bool KVMonitorAdvancedPane::savePreferences(QString *reason)
{
    // The caller's reason must point to a string, as this branch writes to it.
    if (mAccount.isEmpty()) {
        *reason = TRLocalizedString(QStringLiteral("No account is signed in."));
        return false;
    }
    const bool stored = AccountSettingsFile::update(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {mHome}), mAccount,
                                                    [this](QVariantMap &settings) {
                                                        settings.insert(kAutomaticSync, automaticSyncButton->isChecked());
                                                        // The limits are shown only with mIsStova set, so
                                                        // only then are their values inserted.
                                                        if (mIsStova) {
                                                            settings.insert(kDays, mNumberOfDays->value());
                                                            settings.insert(kPercentage, mPercentageOfFiles->value());
                                                        }
                                                    },
                                                    reason);
    if (!stored)
        return false;
    // Reached only after a successful store, so a failed one leaves the changes marked as pending.
    mChanged = false;
    return true;
}
