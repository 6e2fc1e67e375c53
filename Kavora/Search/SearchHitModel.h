#pragma once
#include "CommonSources/Utility/SharedRowsModel.h"

#include <QString>

#include <vector>

// A hit of the search or trash page as its row shows it.
struct SearchHit
{
    // The hit's path in the account ("FileName").
    QString path;
    // Its time as the search wrote it ("FileModificationDate").
    QString modified;
    // The version a storage account or a drive holds ("VersionInfo").
    QString version;
    qint64 size = 0;
    bool folder = false;
    // Every part of the path may become a local path: the row may be
    // ticked and restored.
    bool restorable = true;
};

// The hits of the page shown as plain values, with their ticks: a page
// comes in with one reset, and what a cell shows (the name, the size and
// date texts) is made when the view asks for it, for the rows in sight.
// A click on a row's box asks the page (tickAsked); the page keeps the
// tick with the hit and sets it here. Window's thread only.
class SearchHitModel : public SharedRowsModel<SearchHit>
{
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, DateColumn, VersionColumn, ColumnCount };

    explicit SearchHitModel(QObject *parent = nullptr);

    // A page's hits in place of the last page's, each ticked as `ticked`
    // says (a row past its end is not); the rows they replace are handed
    // back as reset() does.
    Rows showPage(Rows hits, std::vector<bool> ticked);
    bool isTicked(int row) const { return row >= 0 && size_t(row) < mTicked.size() && mTicked[size_t(row)]; }
    // Rows that cannot be restored keep no tick.
    void setTicked(int row, bool ticked);
    // Every row that may be ticked, in one change.
    void setAllTicked(bool ticked);
    // What the cell shows.
    QString text(int row, int column) const;

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The user ticked or unticked the box of a row that may be ticked.
    void tickAsked(int row, bool ticked);

private:
    std::vector<bool> mTicked;
    // The date's pattern, looked up once a page: a look-up for each row the
    // view shows was a quarter of a page's time.
    QString mDatePattern;
};
