#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace kavora::app {

// The search of an account of the older type. The daemon lists it ("Older
// AccountSearch"), through its tunnel or straight to the server as its SSL
// choice says, with the rsync-style client run as the desktop user and the
// account's password in that child's environment only: the password never
// comes to the application. This is the daemon's client: it asks for one
// page of hits after a row reference and hands the answer on. Each search
// is numbered across the program (the answers come back to every search of
// the page and of its restore), so an answer of a search given up is
// dropped. Window's thread.
class RSyncSearchController : public QObject
{
    Q_OBJECT
public:
    using DaemonRoad = std::function<void(const QVariantMap &message)>;

    explicit RSyncSearchController(QObject *parent = nullptr);

    void setDaemonRoad(DaemonRoad send) { mDaemonRoad = std::move(send); }
    // The folder searched ("/" for the whole account).
    void setPathRoot(const QString &root) { mRootPath = root.isEmpty() ? QStringLiteral("/") : root; }
    QString rootPath() const { return mRootPath; }
    // A name part, or a pattern with "*" and "?".
    void setSearchKey(const QString &key) { mSearchkey = key; }
    QString searchKey() const { return mSearchkey; }

    // Asks for the page of hits after rowId (0: the first page); false,
    // with nothing sent, when there is no road to the daemon.
    bool startSearch(qint64 rowId = 0);
    // The answer of the search under way is dropped.
    void cancelSearch();
    bool isRunning() const { return mRunning; }
    bool searchWasCancelled() const { return mSearchWasCancelled; }
    // The daemon's answer; one for another search is dropped.
    void didReceiveOlderAccountPage(const QVariantMap &answer);

    // The message of one page's request.
    static QVariantMap pageRequest(const QString &root, const QString &key, qint64 rowId, int searchId);

signals:
    void searchDidStart(RSyncSearchController *controller);
    void searchDidReceiveData(const QVariantList &hits, RSyncSearchController *controller);
    void searchDidFinishSuccessfully(RSyncSearchController *controller);
    void searchDidFailWithError(const QString &error, RSyncSearchController *controller);

private:
    DaemonRoad mDaemonRoad;
    QString mRootPath = QStringLiteral("/");
    QString mSearchkey;
    bool mRunning = false;
    bool mSearchWasCancelled = false;
    int mRun = 0;
};

} // namespace kavora::app
