#pragma once
#include "KavoraDaemon/Enumeration/KavoraFileSystemEnumerator.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreator.h"

#include <mutex>

// Builds a backup's engine lists by walking the backup set on disk
// (KavoraFileSystemEnumerator, with the profile's file rights) under the
// exclusion rules. Paths are gathered in batches; a batch of 4000 is split
// at once into lists for four engines (local backups, round robin) or two
// (every other backup, balanced by bytes), each list written as soon as it
// holds 1000 paths, so engines start while the walk goes on. Files of at
// most 3 MiB - 1 for the product's Wi-Fi device go to their own
// "Wifi_File" lists, split as soon as 1000 are gathered.
//
// Paths holding a line feed cannot stand in a list: they are counted and go
// to the newline-name list file (local, network-drive and continuous
// backups). Folders the user cannot open go to the permission-denied list
// file; other items that cannot be listed reach the manager through
// didFailToConsiderFile.
class KavoraEnumerationBackupProcessesFilesCreator : public KavoraOperationProcessesFilesCreator,
                                                     public fileSystemEnumeratorProtocol
{
public:
    static constexpr qsizetype kPathsPerList = 1000;
    static constexpr quint64 kLargestSmallFile = 0x2FFFFF;
    // FAT32 holds files of at most 4 GiB - 1.
    static constexpr quint64 kLargestFatFile = 4294967295ULL;

    KavoraEnumerationBackupProcessesFilesCreator();

    // Walks the operation set and writes every list; returns at the end,
    // after didCompleteFileListCreationWithDetails.
    void startProcessFileCreation() override;
    // From any thread: no list is written after it; the walk stops.
    void stopProcessFileCreation() override;
    void initializeEnumerator();
    // A file the walk gathered, with the size the walk read from its entry:
    // the lists are split by bytes without looking each path up again.
    struct GatheredFile
    {
        QString path;
        quint64 size = 0;
    };
    using GatheredFiles = QList<GatheredFile>;
    void splitFileListWithFilesArray(const GatheredFiles &files, bool isLessThan3MBWifzAravev);
    void splitFileListFor4LocalEnginesWithFilesArray(const GatheredFiles &files, bool isLessThan3MBWifzAravev);
    void splitFileListFor2EnginesWithFilesArray(const GatheredFiles &files, bool isLessThan3MBWifzAravev);
    void updateMissingPermissionFoldersInPlist();

    KavoraFileSystemEnumerator &backupsetEnumerator() { return mBackupsetEnumerator; }
    quint64 processFilesCreatedLessThan3mbCount() const { return mProcessFilesCreatedLessThan3mbCount; }
    void setProcessFilesCreatedLessThan3mbCount(quint64 value) { mProcessFilesCreatedLessThan3mbCount = value; }
    bool shouldStartBackupForLessThan3MB() const { return mShouldStartBackupForLessThan3MB; }
    bool shouldConsiderForWebdavTransfer() const { return mShouldConsiderForWebdavTransfer; }
    void setShouldConsiderForWebdavTransfer(bool value) { mShouldConsiderForWebdavTransfer = value; }

    // The newline-name list file of the account user (a dictionary of three
    // arrays); empty when the key resource has no path for it.
    static QString newlineFilesListPath(const QString &userName);
    // Empties the named lists of that file. The file is written only when
    // one of them holds a name or it is not there yet: a backup starts by
    // clearing its list, which is nearly always empty.
    static void clearNewlineFilesLists(const QString &userName, const QStringList &keys);
    // The permission-denied list file of an operation of the account user
    // and profile (home folder below the root prefix); empty when none.
    static QString permissionDeniedListPath(int operationType, int detailedType, const QString &homeFolder,
                                            const QString &userName);

    // fileSystemEnumeratorProtocol
    void didEndEnumeration() override;
    void didFoundFile(const QString &path) override;
    void didFoundFile(const QString &path, const KVFileFacts &facts) override;
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override;
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override;
    void didConsiderBackupsetContentFileForBackup(const QString &path) override;
    void didFailToConsiderFile(const QString &path, const QString &reason) override;

private:
    static void writeNewlineFilesLists(const QString &file, const QVariantMap &lists);
    void gatherFile(const QString &path, quint64 size);
    void splitGatheredPaths(GatheredFiles &gathered, qsizetype threshold, bool small);
    void writeNextList(QStringList &paths, bool small);
    void countConsidered(quint64 size);
    void appendToNewlineFilesList(const QString &key, const QString &path) const;
    QString newlineKeyForTwoEngineSplit() const;
    void failFile(const QString &path, const QString &reason);

    KavoraFileSystemEnumerator mBackupsetEnumerator;
    std::mutex mLockforEnumeratedFile;
    GatheredFiles mEnumeratedFilePaths;
    GatheredFiles mEnumeratedFilePathsLessThan_3MB_ForWifiDevice;
    quint64 mProcessFilesCreatedLessThan3mbCount = 0;
    bool mShouldStartBackupForLessThan3MB = false;
    bool mShouldConsiderForWebdavTransfer = false;
    int numberOfFiles = 4;
    bool isExcludeUpdated = false;
};
