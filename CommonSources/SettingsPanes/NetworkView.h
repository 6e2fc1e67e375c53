#pragma once
#include <QWidget>

class QCheckBox;
class QLabel;
class QSlider;

// The bandwidth section of the settings tab: one limit, or with the switch
// on a limit while the computer is in use and one while it is idle.
class NetworkView : public QWidget
{
    Q_OBJECT
public:
    explicit NetworkView(QWidget *parent = nullptr);

    QCheckBox *mEnableAutopauseCheckbox;
    QLabel *mMacIsInUseText;
    QSlider *bandwidthThrottingSlider;
    QLabel *bandwidthThrottingValue;
    QLabel *mMacIsNotInUseText;
    QSlider *mBandwidthThrottlingIdleSlider;
    QLabel *mBandwidthThrottlingIdleValueField;
    QLabel *bandwidthLockIcon;
};
