#pragma once
#include <QByteArray>

// A view of the path being tested: its bytes, length and where its file-type
// suffix begins. Points at the caller's bytes; copies nothing.
class FileRef
{
public:
    void File(const char *path, int length);
    const char *CString() const { return mFile; }
    int length() const { return mLength; }
    // Index of the last "." of the last path component; -1 without one.
    int fileTypeLocation() const { return mFileTypeLocation; }

private:
    const char *mFile = nullptr;
    int mLength = 0;
    int mFileTypeLocation = -1;
};
