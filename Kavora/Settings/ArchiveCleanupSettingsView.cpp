#include "Kavora/Settings/ArchiveCleanupSettingsView.h"

#include "Kavora/Settings/SettingsView.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Login/WidgetParts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QString cleanupText(const char *key)
{
    return TRLocalizedString(QString::fromUtf8(key));
}

QSpinBox *share(const char *name)
{
    auto *box = WidgetParts::named(new QSpinBox, name);
    box->setRange(1, 100);
    box->setSuffix(cleanupText(" % of the backup set"));
    return box;
}

QLabel *wrapped(QLabel *label)
{
    label->setWordWrap(true);
    return label;
}

} // namespace

ArchiveCleanupSettingsView::ArchiveCleanupSettingsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("archiveCleanupView"));
    automaticSyncButtonForStova =
        WidgetParts::named(new QCheckBox(cleanupText("Clean up the account automatically")), "automaticSyncButtonForStova");
    numberOfDayStepper = WidgetParts::named(new QSpinBox, "numberOfDayStepper");
    numberOfDayStepper->setRange(1, 365);
    numberOfDayStepper->setSuffix(cleanupText(" days"));
    percentageOfFilesStepper = share("percentageOfFilesStepper");
    periodicCleanupLock = WidgetParts::named(new QLabel(cleanupText("This option has been locked by Administrator. Contact your Administrator to unlock it.")),
                                "periodicCleanupLock");
    periodicCleanupLock->hide();
    totalPercentageTextField = share("totalPercentageTextField");
    mCleanupBtn = WidgetParts::named(new QPushButton(cleanupText("Cleanup Now")), "mCleanupBtn");
    mCleanupBtn->setAutoDefault(false);
    // The settings tab puts the warning there, with its link.
    cleanupWarningTextLabel = wrapped(WidgetParts::named(new QLabel, "cleanupWarningTextLabel"));
    otlPrepareSyncList = WidgetParts::named(new QLabel(cleanupText("Preparing the list of files…")), "otlPrepareSyncList");
    otlPrepareSyncList->hide();
    preparingFileListIndicator = WidgetParts::busyIndicator("preparingFileListIndicator");
    preparingFileListIndicator->setMaximumWidth(260);

    auto *periodic = new QFormLayout;
    periodic->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    periodic->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    periodic->addRow(automaticSyncButtonForStova);
    periodic->addRow(cleanupText("Every"), numberOfDayStepper);
    periodic->addRow(cleanupText("At most"), percentageOfFilesStepper);
    periodic->addRow(periodicCleanupLock);
    auto *now = new QHBoxLayout;
    now->addWidget(new QLabel(cleanupText("At most")));
    now->addWidget(totalPercentageTextField);
    now->addWidget(mCleanupBtn);
    now->addStretch();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(cleanupWarningTextLabel);
    column->addSpacing(8);
    column->addWidget(SettingsView::heading(cleanupText("Periodic cleanup"), 12));
    column->addLayout(periodic);
    column->addSpacing(8);
    column->addWidget(SettingsView::heading(cleanupText("Cleanup now"), 12));
    column->addLayout(now);
    column->addWidget(otlPrepareSyncList);
    column->addWidget(preparingFileListIndicator);
    column->addStretch();
}
