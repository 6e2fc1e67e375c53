#pragma once
#include "DataHandler.h"

#include <QHash>
#include <QString>

// One line of a transfer as the storage tool reports it: progress columns
// or the attributes of a transfer result. Every field is filled from the key
// of the same name.
class FileTransferData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override;
    QString description() const;

    QString offset() const { return field("offset"); }
    QString size() const { return field("size"); }
    QString tottrf_sz() const { return field("tottrf_sz"); }
    QString tot_sz() const { return field("tot_sz"); }
    QString cum_size() const { return field("cum_size"); }
    QString per() const { return field("per"); }
    QString rate_trf() const { return field("rate_trf"); }
    QString remain_time() const { return field("remain_time"); }
    QString trf_type() const { return field("trf_type"); }
    QString fname() const { return field("fname"); }
    QString file_ver() const { return field("file_ver"); }
    QString mpc() const { return field("mpc"); }
    QString enc_name() const { return field("enc_name"); }
    QString folder_id() const { return field("folder_id"); }
    QString mod_time() const { return field("mod_time"); }
    QString chk() const { return field("chk"); }
    QString checksum_changed() const { return field("checksum_changed"); }
    QString initial_checksum() const { return field("initial_checksum"); }
    QString version() const { return field("version"); }
    QString complete_seekid() const { return field("complete_seekid"); }

protected:
    // Keys this record keeps; subclasses add theirs.
    virtual bool knowsKey(const QString &key) const;
    QString field(const char *key) const { return mFields.value(QLatin1String(key)); }

private:
    QHash<QString, QString> mFields;
};
