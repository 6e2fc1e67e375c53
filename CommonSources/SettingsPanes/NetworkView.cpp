/*
 * Builds the widgets of the bandwidth section and lays them out, all in the constructor; it keeps
 * no settings and connects no signals. NetworkViewController works on the widgets through the
 * public pointers: it fills in the values, listens to the controls, changes the first row's
 * caption, and shows or hides the idle row and the lock note.
 */
#include "CommonSources/SettingsPanes/NetworkView.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace {

QSlider *percentSlider(const char *name)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QLatin1String(name));
    // QSlider clamps to its range, so a stored 0 is shown as 1 and the user can't pick 0.
    slider->setRange(1, 100);
    slider->setPageStep(10);
    return slider;
}

QLabel *label(const QString &text, const char *name)
{
    auto *result = new QLabel(text);
    result->setObjectName(QLatin1String(name));
    return result;
}

} // namespace

NetworkView::NetworkView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NetworkView"));
    mEnableAutopauseCheckbox = new QCheckBox(TRLocalizedString(QStringLiteral("Use another limit while the computer is idle")));
    mEnableAutopauseCheckbox->setObjectName(QStringLiteral("mEnableAutopauseCheckbox"));
    mMacIsInUseText = label(TRLocalizedString(QStringLiteral("Throttle value")), "mMacIsInUseText");
    bandwidthThrottingSlider = percentSlider("bandwidthThrottingSlider");
    bandwidthThrottingValue = label(QString(), "bandwidthThrottingValue");
    mMacIsNotInUseText = label(TRLocalizedString(QStringLiteral("Computer idle")), "mMacIsNotInUseText");
    mBandwidthThrottlingIdleSlider = percentSlider("mBandwidthThrottlingIdleSlider");
    mBandwidthThrottlingIdleValueField = label(QString(), "mBandwidthThrottlingIdleValueField");
    bandwidthLockIcon = label(TRLocalizedString(QStringLiteral("Locked by your administrator")), "bandwidthLockIcon");
    bandwidthLockIcon->setStyleSheet(QStringLiteral("color: #8a6d00;"));
    // Hidden explicitly, so that showing the page doesn't bring it up; lockbandWidth() shows it.
    bandwidthLockIcon->hide();
    for (QLabel *value : {bandwidthThrottingValue, mBandwidthThrottlingIdleValueField}) {
        // Room for the widest text, so that the sliders don't change width when a value goes from
        // "9 %" to "100 %".
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("100 %")) + 4);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    auto *grid = new QGridLayout;
    grid->addWidget(mMacIsInUseText, 0, 0);
    grid->addWidget(bandwidthThrottingSlider, 0, 1);
    grid->addWidget(bandwidthThrottingValue, 0, 2);
    grid->addWidget(mMacIsNotInUseText, 1, 0);
    grid->addWidget(mBandwidthThrottlingIdleSlider, 1, 1);
    grid->addWidget(mBandwidthThrottlingIdleValueField, 1, 2);
    grid->setColumnStretch(1, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(TRLocalizedString(
        QStringLiteral("How much of the network's speed backups may use, as a percentage."))));
    // The widgets in the grid were made without a parent; adding the grid to the view's own layout
    // makes the view their parent, so they are deleted with it.
    column->addLayout(grid);
    column->addWidget(mEnableAutopauseCheckbox);
    column->addWidget(bandwidthLockIcon);
    // The rows keep together at the top; the room the section is given
    // beyond them stays below.
    column->addStretch(1);
}
