#pragma once
#include "KavoraSync/Transfer/SynListingController.h"

#include <QDir>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <utility>

// The reference-id listing: when the account's record id changes (the
// server built its catalogue anew), the account is listed from the first
// index once more, and each listed copy that this computer holds as synced
// takes its new reference id in the sync database; nothing is fetched or
// sent. A runner of its own with a folder of its own for the output files.
class SyncRefIdListing : public SynListingDelegate
{
public:
    using Handler = std::function<void(const QVariantMap &item, const QString &operation)>;

    SynListingController &listing() { return mListing; }
    void setFolder(const QString &folder)
    {
        mListing.setDelegate(this);
        mListing.setFiles(folder, QDir(folder).filePath(QStringLiteral("refid.out")),
                          QDir(folder).filePath(QStringLiteral("refid.err")));
    }
    void setHandler(Handler handler) { mHandler = std::move(handler); }

    void validateFiles(const QVariantMap &item, const QString &operation) override
    {
        if (mHandler)
            mHandler(item, operation);
    }

private:
    SynListingController mListing;
    Handler mHandler;
};
