/*
 * Keeps one record's values in a list indexed by field number. Fields turns a key into that number
 * by binary search over sorted names, and DataForKey stores the value there or ignores an unknown
 * key.
 */
#include "CommonSources/StovaLib/FileTransferData.h"

#include <algorithm>

FileTransferData::Fields::Fields(const QList<QLatin1String> &names)
{
    // The number is the place in the given list, taken before sorting: "size" keeps 1 wherever the
    // sort moves it.
    for (const QLatin1String name : names)
        mSorted.append({name, mCount++});
    std::sort(mSorted.begin(), mSorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

qsizetype FileTransferData::Fields::indexOf(QStringView key) const
{
    const auto found = std::lower_bound(mSorted.cbegin(), mSorted.cend(), key,
                                        [](const auto &entry, QStringView wanted) { return wanted.compare(entry.first) > 0; });
    // lower_bound gives the first name not below the key, so equality must be checked: "sizes"
    // lands on "tot_sz" and yields -1.
    return found != mSorted.cend() && key.compare(found->first) == 0 ? found->second : -1;
}

QList<QLatin1String> FileTransferData::transferFieldNames()
{
    // A name's place here becomes its index in mValues; inserting one in the middle renumbers
    // those after it.
    const char *const names[] = {"offset",   "size",      "tottrf_sz", "tot_sz",   "cum_size",         "per",
                                 "rate_trf", "remain_time", "trf_type", "fname",  "file_ver",         "mpc",
                                 "enc_name", "folder_id", "mod_time",  "chk",      "checksum_changed", "initial_checksum",
                                 "version",  "complete_seekid"};
    QList<QLatin1String> list;
    for (const char *name : names)
        list.append(QLatin1String(name));
    return list;
}

const FileTransferData::Fields &FileTransferData::transferFields()
{
    static const Fields fields(transferFieldNames());
    return fields;
}

FileTransferData::FileTransferData() : FileTransferData(transferFields())
{
}

FileTransferData::FileTransferData(const Fields &fields) : mFields(fields), mValues(fields.count())
{
}

void FileTransferData::Data(const QString &value, const QString &key)
{
    DataForKey(value, key);
}

void FileTransferData::DataForKey(const QString &value, QStringView key)
{
    const qsizetype number = mFields.indexOf(key);
    if (number >= 0)
        mValues[number] = value;
}

void FileTransferData::ClearData()
{
    // Empties the strings but keeps the list's length, which DataForKey relies on when it writes
    // by index.
    for (QString &value : mValues)
        value = QString();
}

QString FileTransferData::description() const
{
    // One arg call with all four values fills the places in a single pass, so a "%2" inside a
    // value stays as it is.
    return QStringLiteral("mModTime %1 \nmEncFile %2 \nmMPCName %3 \nmFolderID %4")
        .arg(mod_time(), enc_name(), mpc(), folder_id());
}
