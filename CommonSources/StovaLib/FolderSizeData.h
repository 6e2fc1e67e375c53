#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

// The storage tool's answer of a folder's size, one line: the bytes below
// the folder ("folder_size") and the number of files ("files_count"). Both
// are whole numbers; a value that is not one (signs, spaces, letters) or
// has more than kMaximumDigits digits is not taken, so nothing else reaches
// the size shown to the user.
class FolderSizeData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override;
    QString folderSize() const { return mFolderSize; }
    QString totalFilesCount() const { return mTotalFilesCount; }

    // The most digits a value may have: every such number fits a signed
    // 64-bit count.
    static constexpr int kMaximumDigits = 18;
    static bool isWholeNumber(const QString &value);

private:
    QString mFolderSize;
    QString mTotalFilesCount;
};
