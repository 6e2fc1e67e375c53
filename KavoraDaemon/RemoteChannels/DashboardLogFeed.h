#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <utility>

// The recent operations of a computer as the dashboard's store keeps them:
// one item per log record of the last 30 days of the account, at most 500
// per account with a fair share between its profiles. The polling flow
// sends them as one compressed text, the WebSocket flow as a list of
// records.
class DashboardLogFeed
{
public:
    DashboardLogFeed() = delete;

    static constexpr int kDays = 30;
    static constexpr int kMostItems = 500;

    // One item: its attributes in the order the dashboard reads them.
    using Item = QList<std::pair<QString, QString>>;

    // The items of one profile in source order; mpc names the computer
    // where a record does not.
    static QList<Item> fetchLogsForProfile(const QString &profile, const QString &userName, const QString &mpc);
    // The items of every profile, at most maximum in all: each profile gets
    // an equal share, and what small profiles leave goes to the others.
    template <typename Entry = QString>
    static QList<Entry> adjustLogs(QList<std::pair<QString, QList<Entry>>> left, int maximum);
    // The polling store's content: the items as text, each ended by CR LF,
    // joined, gzip, Base64, then the dashboard's text transform; the
    // transform of CR LF with no items.
    static QString feedContent(const QList<Item> &items);
    // The WebSocket flow's list: one record per item.
    static QVariantList feedList(const QList<Item> &items);
};

template <typename Entry>
QList<Entry> DashboardLogFeed::adjustLogs(QList<std::pair<QString, QList<Entry>>> left, int maximum)
{
    left.removeIf([](const auto &entry) { return entry.second.isEmpty(); });
    QList<Entry> result;
    while (maximum > 0 && !left.isEmpty()) {
        std::stable_sort(left.begin(), left.end(), [](const auto &a, const auto &b) { return a.second.size() < b.second.size(); });
        const int share = maximum / int(left.size());
        if (share == 0)
            break;
        int spare = 0;
        QList<std::pair<QString, QList<Entry>>> remaining;
        for (auto &[profile, items] : left) {
            if (items.size() > share) {
                result += items.mid(0, share);
                remaining.append({profile, items.mid(share)});
            } else {
                result += items;
                spare += share - int(items.size());
            }
        }
        left = remaining;
        maximum = spare;
    }
    return result;
}
