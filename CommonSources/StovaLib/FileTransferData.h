#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

#include <QList>
#include <QString>

#include <utility>

// One line of a transfer as the storage tool reports it: progress columns
// or the attributes of a transfer result. Every field is filled from the key
// of the same name.
//
// The values sit in a list by field number, and a key is found by a search
// in the record kind's sorted names: the output parser fills a record per
// line of every list, and a hash per record cost more than the line's text.
class FileTransferData : public DataHandler
{
public:
    // The record kind's field names, by field number.
    class Fields
    {
    public:
        explicit Fields(const QList<QLatin1String> &names);
        qsizetype count() const { return mCount; }
        // The field number of a key; -1 for a key the kind does not know.
        qsizetype indexOf(QStringView key) const;

    private:
        qsizetype mCount = 0;
        QList<std::pair<QLatin1String, qsizetype>> mSorted;
    };

    FileTransferData();

    void Data(const QString &value, const QString &key) override;
    void DataForKey(const QString &value, QStringView key) override;
    void ClearData() override;
    QString description() const;

    QString offset() const { return field(Offset); }
    QString size() const { return field(Size); }
    QString tottrf_sz() const { return field(TotalTransferred); }
    QString tot_sz() const { return field(TotalSize); }
    QString cum_size() const { return field(CumulativeSize); }
    QString per() const { return field(Percent); }
    QString rate_trf() const { return field(Rate); }
    QString remain_time() const { return field(RemainingTime); }
    QString trf_type() const { return field(TransferType); }
    QString fname() const { return field(FileName); }
    QString file_ver() const { return field(FileVersion); }
    QString mpc() const { return field(Computer); }
    QString enc_name() const { return field(EncodedName); }
    QString folder_id() const { return field(FolderId); }
    QString mod_time() const { return field(ModificationTime); }
    QString chk() const { return field(Checksum); }
    QString checksum_changed() const { return field(ChecksumChanged); }
    QString initial_checksum() const { return field(InitialChecksum); }
    QString version() const { return field(Version); }
    QString complete_seekid() const { return field(CompleteSeekId); }

    // The transfer fields; a subclass numbers its own from FieldCount on.
    enum Field {
        Offset, Size, TotalTransferred, TotalSize, CumulativeSize, Percent, Rate, RemainingTime, TransferType,
        FileName, FileVersion, Computer, EncodedName, FolderId, ModificationTime, Checksum, ChecksumChanged,
        InitialChecksum, Version, CompleteSeekId, FieldCount
    };
    static const Fields &transferFields();
    QString field(qsizetype number) const { return mValues.at(number); }

protected:
    // The names of the transfer fields, by number.
    static QList<QLatin1String> transferFieldNames();

    // For a subclass: its kind's names, the transfer fields' first.
    explicit FileTransferData(const Fields &fields);

private:

    const Fields &mFields;
    QList<QString> mValues;
};
