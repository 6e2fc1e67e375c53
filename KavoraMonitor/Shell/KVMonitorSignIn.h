#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <memory>

class FolderWriteWatch;

// Who is signed in to the application on this desktop, as the monitor must
// know it from start to end: the monitor starts with the desktop session,
// often long before the first sign-in, and the account may sign out or
// change while it runs.
//
// The application writes the last sign-in's details to a file of the user's
// own and leaves a disconnect marker in the account's folder at sign-out;
// it also posts a notice on the session bus after each sign-in and before
// each sign-out. The notices give the change at once; the write watch on the
// details file and a slow look at both files catch what the notices miss (an
// application of another session, a bus that was down). signInChanged is
// emitted once per change of the signed-in account, with its details (empty
// details: nobody is signed in).
class KVMonitorSignIn : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLookIntervalMs = 3000;

    explicit KVMonitorSignIn(const QString &home, QObject *parent = nullptr);
    ~KVMonitorSignIn() override;

    // Reads the files once and starts following them; the state read is
    // the one answered, without a signal.
    void start();

    QString account() const { return mAccount; }
    QVariantMap details() const { return mDetails; }
    bool isSignedOut() const { return mSignedOut; }
    bool isSignedIn() const { return !mAccount.isEmpty() && !mSignedOut; }

    // The application's notices. A sign-in is read from the files again;
    // a sign-out counts at once, before the marker is on the disk.
    void signedInNoticed();
    void signedOutNoticed();

    // What the files hold now: the last sign-in's details, and whether its
    // account has signed out since (its disconnect marker).
    struct State
    {
        QVariantMap details;
        bool signedOut = false;
        bool operator==(const State &other) const = default;
    };
    static State readSignIn(const QString &home);

signals:
    void signInChanged(const QVariantMap &details, bool signedOut);

private:
    void look();
    void publish(const State &state);
    void watchDetailsFile();

    QString mHome;
    QString mDetailsPath;
    QVariantMap mDetails;
    QString mAccount;
    bool mSignedOut = false;
    // What the files said at the last look: only a change of theirs counts,
    // so that a sign-out noticed before its marker is written stays.
    State mFileState;
    std::unique_ptr<FolderWriteWatch> mWatch;
    QTimer mLook;
};
