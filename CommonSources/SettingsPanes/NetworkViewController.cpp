/*
 * Keeps the bandwidth controls in step with the limits the daemon stores. Requests go out through
 * the sender given at construction; didReceiveBandwidthSettings() takes the answer, replaces
 * mStored and refills the controls from it. Saving leaves mStored alone, so slider positions count
 * as unsaved until the daemon confirms them. While the code itself sets values, mFilling holds
 * changed() back.
 */
#include "CommonSources/SettingsPanes/NetworkViewController.h"

#include "CommonSources/Utility/BandwidthThrottleSettings.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

namespace Bandwidth = BandwidthThrottleSettings;

namespace {

const QString kMessageName = QStringLiteral("BandwidthSettings");

QString percentText(int value)
{
    return QStringLiteral("%1 %").arg(value);
}

} // namespace

NetworkViewController::NetworkViewController(Sender send, QObject *parent)
    : QObject(parent), mSend(std::move(send)), mView(new NetworkView)
{
    NetworkView *v = mView;
    connect(v->mEnableAutopauseCheckbox, &QCheckBox::toggled, this, &NetworkViewController::autoPase);
    // The label follows every move, but changed() is emitted only for moves made outside a refill.
    connect(v->bandwidthThrottingSlider, &QSlider::valueChanged, this, [this](int value) {
        mView->bandwidthThrottingValue->setText(percentText(value));
        if (!mFilling)
            emit changed();
    });
    connect(v->mBandwidthThrottlingIdleSlider, &QSlider::valueChanged, this, [this](int value) {
        mView->mBandwidthThrottlingIdleValueField->setText(percentText(value));
        if (!mFilling)
            emit changed();
    });
    // Shown until the daemon first answers with success. The map must be filled before
    // showValues(), since a missing limit reads as 0 and would show as "1 %".
    mStored = {{Bandwidth::kEnableKey, false}, {Bandwidth::kPlainKey, 100}, {Bandwidth::kBusyKey, 25}, {Bandwidth::kIdleKey, 100}};
    showValues();
}

NetworkViewController::~NetworkViewController() = default;

void NetworkViewController::send(const QString &action, const QVariantMap &settings)
{
    QVariantMap data{{QStringLiteral("Action"), action}};
    if (!settings.isEmpty())
        data.insert(QStringLiteral("Settings"), settings);
    mSend({{QStringLiteral("type"), kMessageName}, {QStringLiteral("data"), data}});
}

void NetworkViewController::loadPrefrences()
{
    send(QStringLiteral("Get"));
}

// The limits out of force keep their stored values.
void NetworkViewController::savePreferences()
{
    const NetworkView *v = mView;
    const bool on = v->mEnableAutopauseCheckbox->isChecked();
    // Starts from the stored map so that the save carries every key. From the initial values, with
    // the switch on and the sliders at 30 and 80, it sends busy 30, idle 80 and plain still 100.
    QVariantMap settings = mStored;
    settings.insert(Bandwidth::kEnableKey, on);
    settings.insert(on ? Bandwidth::kBusyKey : Bandwidth::kPlainKey, v->bandwidthThrottingSlider->value());
    if (on)
        settings.insert(Bandwidth::kIdleKey, v->mBandwidthThrottlingIdleSlider->value());
    send(QStringLiteral("Save"), settings);
}

void NetworkViewController::didReceiveBandwidthSettings(const QVariantMap &answer)
{
    const bool succeeded = answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success");
    if (succeeded) {
        // Taken whole, not merged: keys the answer lacks are gone from mStored afterwards.
        mStored = answer.value(QStringLiteral("Settings")).toMap();
        showValues();
    }
    // Emitted after the refill, so that a listener already finds the confirmed limits in stored().
    // A failed "Get" emits nothing.
    if (answer.value(QStringLiteral("Action")).toString() == QLatin1String("Save"))
        emit saveFinished(succeeded, answer.value(QStringLiteral("Reason")).toString());
}

void NetworkViewController::showValues()
{
    mFilling = true;
    const bool on = mStored.value(Bandwidth::kEnableKey).toBool();
    mView->mEnableAutopauseCheckbox->setChecked(on);
    // toggled() fires only when the state changes, so the sliders need this direct call; after a
    // change it just sets the same values again.
    autoPase(on);
    mFilling = false;
}

// The switch shows the stored limits of the way it is set, not the
// sliders' last positions.
void NetworkViewController::autoPase(bool on)
{
    // The earlier value is put back at the end: a user's click gives one changed() for the whole
    // switch, a call from showValues() none.
    const bool filling = std::exchange(mFilling, true);
    NetworkView *v = mView;
    v->bandwidthThrottingSlider->setValue(mStored.value(on ? Bandwidth::kBusyKey : Bandwidth::kPlainKey).toInt());
    // Set here as well, because valueChanged() stays silent when the slider already has the value.
    // The text comes from the slider, so it shows the clamped number.
    v->bandwidthThrottingValue->setText(percentText(v->bandwidthThrottingSlider->value()));
    v->mBandwidthThrottlingIdleSlider->setValue(mStored.value(Bandwidth::kIdleKey).toInt());
    v->mBandwidthThrottlingIdleValueField->setText(percentText(v->mBandwidthThrottlingIdleSlider->value()));
    resetUIOnAutoPuase(on);
    mFilling = filling;
    if (!mFilling)
        emit changed();
}

void NetworkViewController::resetUIOnAutoPuase(bool on)
{
    NetworkView *v = mView;
    v->mMacIsInUseText->setText(TRLocalizedString(on ? QStringLiteral("Computer in use") : QStringLiteral("Throttle value")));
    for (QWidget *idle : {static_cast<QWidget *>(v->mBandwidthThrottlingIdleSlider), static_cast<QWidget *>(v->mBandwidthThrottlingIdleValueField),
                          static_cast<QWidget *>(v->mMacIsNotInUseText)})
        idle->setVisible(on);
    v->mBandwidthThrottlingIdleSlider->setEnabled(on);
}

void NetworkViewController::lockbandWidth(bool locked)
{
    NetworkView *v = mView;
    for (QWidget *control : {static_cast<QWidget *>(v->mEnableAutopauseCheckbox), static_cast<QWidget *>(v->bandwidthThrottingSlider),
                             static_cast<QWidget *>(v->mBandwidthThrottlingIdleSlider)})
        control->setEnabled(!locked);
    // The loop has just enabled the idle slider too; with the switch off it must stay disabled.
    if (!locked)
        v->mBandwidthThrottlingIdleSlider->setEnabled(v->mEnableAutopauseCheckbox->isChecked());
    v->bandwidthLockIcon->setVisible(locked);
}
