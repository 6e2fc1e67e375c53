#pragma once
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"

#include <QList>
#include <QString>
#include <QStringList>

// Turns one batch's image paths into preview files under the batch folder.
// The paths are collected (only supported image types, at most one batch
// of 25 at a time) and written as the batch's list "source.trthmtxt"; the
// generation itself runs in the child program KavoraThumbnailMaker, started
// with the profile user's uid and groups, so the daemon never decodes a
// user's image as root. An image the child cannot read or decode is
// reported with its reason and skipped; the others of the batch go on.
class ThumbnailGenerator
{
public:
    static constexpr int kBatchSize = 25;
    static const QString kListName;

    struct Failure
    {
        QString path;
        QString reason;
    };
    struct Result
    {
        // The child ran to its end (false: it could not start or died).
        bool finished = false;
        QString error;
        int made = 0;
        QList<Failure> failures;
    };

    QString destinationFolder() const { return mDestinationFolder; }
    void setDestinationFolder(const QString &folder) { mDestinationFolder = folder; }
    // Who decodes the images: the profile's user.
    void setCredentials(const KavoraEngineCredentials &owner) { mOwner = owner; }
    QString profile() const { return mProfile; }
    void setProfile(const QString &profile) { mProfile = profile; }

    // Keeps a supported image path; the 25th writes the list.
    void saveSourceFilesList(const QString &path);
    // Writes what is kept (when anything) as the list and empties it.
    void writeSourceFilesList();
    int fileCounter() const { return mFileCounter; }
    // Runs the child on the written list and removes the list afterwards.
    Result generateThumbnailsSync();

    // The child program, beside the daemon's own.
    static QString makerProgram();
    // Runs it with arguments in folder as owner; its output, or false with
    // why it did not run to a clean end.
    static bool runMaker(const QStringList &arguments, const QString &folder, const KavoraEngineCredentials &owner,
                         QByteArray *output, QString *error);
    // Reads the child's report: one line per entry of list, in order.
    static Result readReport(const QByteArray &output, const QStringList &list);

private:
    QString listPath() const { return mDestinationFolder + QLatin1Char('/') + kListName; }

    QString mDestinationFolder;
    QString mProfile;
    KavoraEngineCredentials mOwner;
    QStringList mFilesListArray;
    QStringList mWrittenList;
    int mFileCounter = 0;
};
