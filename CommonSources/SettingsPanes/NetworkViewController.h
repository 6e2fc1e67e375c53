#pragma once
#include "CommonSources/SettingsPanes/NetworkView.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

// How much of the network the account's backups may use. The limits live
// in the daemon's preference file (root's), so they are asked of the
// daemon and saved through it ("BandwidthSettings"); the daemon hands a
// change to the profile's running backup at once. With the switch off one
// limit applies; with it on, one while the computer is in use and one
// while it is idle. Window's thread only.
class NetworkViewController : public QObject
{
    Q_OBJECT
public:
    using Sender = std::function<void(const QVariantMap &message)>;

    NetworkViewController(Sender send, QObject *parent = nullptr);
    ~NetworkViewController() override;

    NetworkView *view() const { return mView; }
    // The limits as the daemon last answered them.
    QVariantMap stored() const { return mStored; }

    // Asks the daemon for the stored limits.
    void loadPrefrences();
    // Sends the limits shown.
    void savePreferences();
    // The daemon's answer; a refused save keeps the controls as they are.
    void didReceiveBandwidthSettings(const QVariantMap &answer);
    // Freezes the section ("chk_autopause" of the administrator's locks).
    void lockbandWidth(bool locked);

signals:
    void changed();
    // The daemon answered a save.
    void saveFinished(bool succeeded, const QString &reason);

private:
    void send(const QString &action, const QVariantMap &settings = {});
    void autoPase(bool on);
    void showValues();
    void resetUIOnAutoPuase(bool on);

    Sender mSend;
    QPointer<NetworkView> mView;
    QVariantMap mStored;
    bool mFilling = false;
};
