#pragma once
#include "Kavora/Controls/EventCatcherView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QLabel;
class QProgressBar;

// The quota area of the side bar: a text, a bar and a busy indicator. It
// shows each quota result in one of two forms: "Used space: …" for plan
// types without a fixed size ("MobileOnly", "Unlimited"), for
// sub-accounts of the storage service and for private-cloud accounts, the
// usage text of KVShownQuota ("<used> of <total> used", or that the account
// has no storage limit) for every other account.
// Window's thread only.
class KVQuotaDisplay : public QObject, private EventCatcherViewDelegate
{
    Q_OBJECT
public:
    KVQuotaDisplay(QLabel *text, QProgressBar *bar, QProgressBar *busy, QObject *parent = nullptr);

    // The account whose quota is shown; it picks the form. A private-cloud
    // account shows what it uses, without the bar.
    void setAccount(const QString &planType, bool isSubAccount, bool isStova, bool isPrivateCloud = false);
    // Empties the area (no account signed in).
    void clear();

    // A quota result {"usedquota", "totalquota"} in bytes (numbers or
    // decimal texts). Shows it and answers the figures in megabytes
    // {"USEDQUOTASIZE", "TOTALQUOTASIZE"} with the whole percentage used;
    // a total of 0 (no storage limit) empties the bar (percentage -1).
    struct Shown
    {
        QVariantMap megabytes;
        int percentage = -1;
    };
    Shown quotaCalculationDidFinish(const QVariantMap &output);
    // The request failed: the text invites a click that asks again.
    void quotaCalculationDidFail(const QString &error);
    void setCalculating(bool calculating);
    bool isCalculating() const;

    static QString clickToCalculateText() { return QStringLiteral("Click to calculate used quota"); }

signals:
    // The quota text was clicked while no request runs.
    void calculateRequested();

private:
    // A click on the quota text asks for a new count.
    void viewWasClicked(QMouseEvent *event) override;

private:
    void setText(const QString &text, const QString &toolTip, bool link = false);
    bool usedSpaceForm() const;

    QPointer<QLabel> mQuotaLable;
    QPointer<QProgressBar> mQuotaProgressIndicator;
    QPointer<QProgressBar> QuotaCalculationIndicator;
    QString mPlanType;
    bool mIsSubAccount = false;
    bool mIsStova = false;
    bool mIsPrivateCloud = false;
};
