#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The recent operations of a computer as the dashboard's store keeps them:
// one item per log record of the last 30 days of the account, at most 500
// per account with a fair share between its profiles, sent as one
// compressed text.
class DashboardLogFeed
{
public:
    DashboardLogFeed() = delete;

    static constexpr int kDays = 30;
    static constexpr int kMostItems = 500;

    // The items of one profile in source order, each ended by CR LF; mpc
    // names the computer where a record does not.
    static QStringList fetchLogsForProfile(const QString &profile, const QString &userName, const QString &mpc);
    // The items of every profile, at most maximum in all: each profile gets
    // an equal share, and what small profiles leave goes to the others.
    static QStringList adjustLogs(const QList<std::pair<QString, QStringList>> &perProfile, int maximum);
    // The store's content: the items joined, gzip, Base64, then the
    // dashboard's text transform; the transform of CR LF with no items.
    static QString feedContent(const QStringList &items);
};
