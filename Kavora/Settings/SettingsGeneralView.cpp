#include "Kavora/Settings/SettingsGeneralView.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QGridLayout>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

QString generalText(const char *key)
{
    return TRLocalizedString(QLatin1String(key));
}

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QSpinBox *spin(const char *name, int low, int high, const QString &suffix)
{
    auto *box = named(new QSpinBox, name);
    box->setRange(low, high);
    box->setSuffix(suffix);
    return box;
}

// The days between two walks of the backup set: only the digits typed
// count, a number that starts with 0 counts as none, one above the
// maximum becomes the maximum, and a field left empty means 2 days.
class VerifySelectionSpinBox : public QSpinBox
{
public:
    static constexpr int kEmptyMeans = 2;

    QValidator::State validate(QString &input, int &pos) const override
    {
        QString digits;
        for (const QChar c : input)
            if (c.isDigit())
                digits += c;
        if (digits.startsWith(QLatin1Char('0')))
            digits.clear();
        if (!digits.isEmpty() && (digits.size() > 3 || digits.toInt() > maximum()))
            digits = QString::number(maximum());
        input = digits.isEmpty() ? QString() : digits + suffix();
        pos = qMin(pos, int(digits.size()));
        return digits.isEmpty() ? QValidator::Intermediate : QValidator::Acceptable;
    }

    void fixup(QString &input) const override
    {
        input = QString::number(kEmptyMeans) + suffix();
    }
};

// A check box whose number follows it.
void withNumber(QCheckBox *box, QSpinBox *number)
{
    QObject::connect(box, &QCheckBox::toggled, number, &QSpinBox::setEnabled);
}

} // namespace

SettingsGeneralView::SettingsGeneralView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsGeneralView"));
    mpcNameText = named(new KVMPCNameTextField, "mpcNameText");
    mpcNameText->setMaxLength(64);
    mpcNameText->setMaximumWidth(260);
    mpcNameText->setToolTip(generalText("Letters, digits, \"_\" and \"-\"; other characters are left out"));
    cdpCheckboxBtn = named(new QCheckBox(generalText("Back up changed files continuously")), "cdpCheckboxBtn");
    cdpFrequencyPopUp = named(new QComboBox, "cdpFrequencyPopUp");
    for (const auto &[title, minutes] : {std::pair{"Real time", 1}, {"10 Minutes", 10}, {"30 Minutes", 30}, {"60 Minutes", 60}})
        cdpFrequencyPopUp->addItem(generalText(title), minutes);
    cdpFrequencyPopUp->setEnabled(false);
    connect(cdpCheckboxBtn, &QCheckBox::toggled, cdpFrequencyPopUp, &QComboBox::setEnabled);
    languageButton = named(new QComboBox, "languageButton");
    for (const auto &[title, code] : {std::pair{"English", "en"}, std::pair{"French", "fr"}, std::pair{"German", "de"},
                                      std::pair{"Spanish", "es"}})
        languageButton->addItem(generalText(title), QLatin1String(code));
    optimizeCPU = named(new QCheckBox(generalText("Optimize CPU usage (backs up without deduplication)")), "optimizeCPU");
    optimizeCPU->hide();
    wakeupFromSleepCheckboxBtn =
        named(new QCheckBox(generalText("Wake the computer for scheduled backups")), "wakeupFromSleepCheckboxBtn");
    powerOffAfterScheduledJobPrefBtn =
        named(new QCheckBox(generalText("Power off the computer when a scheduled backup has finished")), "powerOffAfterScheduledJobPrefBtn");
    launchMonitorOnStartup = named(new QCheckBox(TRFormatTemplate(generalText("Start %@ Monitor on system startup"),
                                                                  {generalText("ApplicationFullName")})),
                                   "launchMonitorOnStartup");
    monochromeMenuIconButton = named(new QCheckBox(generalText("Use a black and white status icon")), "monochromeMenuIconButton");
    showHiddenFilesButtonForStova = named(new QCheckBox(generalText("Show hidden files in the backup set")), "showHiddenFilesButtonForStova");
    uploadMultipleFileChunksBtn = named(new QCheckBox(generalText("Upload multiple file chunks at once")), "uploadMultipleFileChunksBtn");
    mEnableSoftwareUpdateCheckBox =
        named(new QCheckBox(generalText("Tell me when a software update is available")), "mEnableSoftwareUpdateCheckBox");
    mStartBackupTimer = named(new QCheckBox(generalText("Start continuous backup after")), "mStartBackupTimer");
    startBackupTimerStepper = spin("startBackupTimerStepper", 15, 60, generalText(" minutes"));
    startBackupTimerStepper->setSingleStep(5);
    startBackupTimerStepper->setValue(15);
    batteryStatus = named(new QCheckBox(generalText("Skip scheduled backups on battery at or below")), "batteryStatus");
    batteryPercentage = spin("batteryPercentage", 1, 100, QStringLiteral(" %"));
    mScheduleBackupFailAlert = named(new QCheckBox(generalText("Warn me when no backup succeeded for")), "mScheduleBackupFailAlert");
    mBackupFailTextField = spin("mBackupFailTextField", 1, 30, generalText(" days"));
    mNotifyFailureTextField = spin("mNotifyFailureTextField", 1, 10, QStringLiteral("%"));
    mNotifySpecialFailureTextField = spin("mNotifySpecialFailureTextField", 1, 10, QStringLiteral("%"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *name = new QHBoxLayout;
    name->addWidget(named(new QLabel(generalText("Computer name:")), "mpcNameLabelTextField"));
    name->addWidget(mpcNameText);
    name->addStretch();
    column->addLayout(name);
    auto *language = new QHBoxLayout;
    languageLabel = named(new QLabel(generalText("Language:")), "languageLabel");
    language->addWidget(languageLabel);
    language->addWidget(languageButton);
    language->addStretch();
    column->addLayout(language);
    auto *continuous = new QHBoxLayout;
    continuous->addWidget(cdpCheckboxBtn);
    continuous->addWidget(cdpFrequencyPopUp);
    continuous->addStretch();
    column->addLayout(continuous);
    column->addWidget(optimizeCPU);
    column->addWidget(wakeupFromSleepCheckboxBtn);
    column->addWidget(powerOffAfterScheduledJobPrefBtn);
    for (QCheckBox *box : {launchMonitorOnStartup, monochromeMenuIconButton, showHiddenFilesButtonForStova, uploadMultipleFileChunksBtn,
                           mEnableSoftwareUpdateCheckBox})
        column->addWidget(box);
    // The settings that take a number, their numbers in one column.
    withNumber(batteryStatus, batteryPercentage);
    withNumber(mScheduleBackupFailAlert, mBackupFailTextField);
    withNumber(mStartBackupTimer, startBackupTimerStepper);
    auto *numbers = new QGridLayout;
    numbers->setHorizontalSpacing(12);
    const std::pair<QWidget *, QSpinBox *> numberRows[] = {
        {batteryStatus, batteryPercentage},
        {mScheduleBackupFailAlert, mBackupFailTextField},
        {new QLabel(generalText("Report a backup as failed when more failed files than")), mNotifyFailureTextField},
        {new QLabel(generalText("Report a backup as failed when more missing files than")), mNotifySpecialFailureTextField},
        {mStartBackupTimer, startBackupTimerStepper}};
    int at = 0;
    for (const auto &[text, number] : numberRows) {
        numbers->addWidget(text, at, 0);
        numbers->addWidget(number, at, 1);
        ++at;
    }
    numbers->setColumnStretch(2, 1);
    column->addLayout(numbers);
    mStartBackupTimer->hide();
    startBackupTimerStepper->hide();

    verifySelectionTextField = named(new VerifySelectionSpinBox, "verifySelectionTextField");
    verifySelectionTextField->setRange(1, 30);
    verifySelectionTextField->setSuffix(generalText(" days"));
    verifySelectionDatePicker = named(new QTimeEdit, "verifySelectionDatePicker");
    verifySelectionDatePicker->setDisplayFormat(QStringLiteral("HH:mm"));
    nowButton = named(new QPushButton(generalText("Verify Now")), "nowButton");
    verifyBackupSetContinerBox = named(new QWidget, "verifyBackupSetContinerBox");
    auto *verify = new QHBoxLayout(verifyBackupSetContinerBox);
    verify->setContentsMargins(0, 0, 0, 0);
    verify->addWidget(named(new QLabel(generalText("Verify the backup set every")), "verifySelectionLabel"));
    verify->addWidget(verifySelectionTextField);
    verify->addWidget(named(new QLabel(generalText("at")), "atTextField"));
    verify->addWidget(verifySelectionDatePicker);
    verify->addWidget(nowButton);
    verify->addStretch();
    verifyBackupSetContinerBox->hide();
    column->addWidget(verifyBackupSetContinerBox);
}
