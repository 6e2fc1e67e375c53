#include "StandIns/service/StandInDashboardPage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>
#include <QString>
#include <QXmlStreamReader>

namespace {

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Times as the desktop programs show them to a person: "Dec 29, 2026 11:20 AM".
QString shownTime(const QDateTime &moment)
{
    return moment.isValid() ? QLocale::c().toString(moment, QStringLiteral("MMM d, yyyy h:mm AP")) : QString();
}

// A log record's time, in either form the computers write it.
QString shownLogTime(const QString &text)
{
    QDateTime moment = QDateTime::fromString(text.trimmed(), QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    if (!moment.isValid())
        moment = QLocale::c().toDateTime(text.trimmed(), QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
    return moment.isValid() ? shownTime(moment) : text;
}

QJsonObject attributesOf(const QString &item)
{
    QJsonObject attributes;
    QXmlStreamReader reader(item);
    while (reader.readNextStartElement()) {
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            attributes.insert(attribute.name().toString(), attribute.value().toString());
        break;
    }
    return attributes;
}

// The newest backup among a computer's logs (the list runs oldest first);
// an empty object when it holds none.
QJsonObject lastBackupLog(const QJsonArray &logs)
{
    for (qsizetype at = logs.size() - 1; at >= 0; --at) {
        const QJsonObject log = logs.at(at).toObject();
        const int type = log.value(QStringLiteral("type")).toString().toInt();
        if (type == 1 || type == 2 || type == 13 || type == 14)
            return log;
    }
    return {};
}

// A computer posts a status only for the backups that run while it is
// connected; the ones before are known from its logs.
QString statusText(const QJsonArray &statuses, const QJsonArray &logs)
{
    if (statuses.isEmpty()) {
        const QJsonObject log = lastBackupLog(logs);
        if (log.isEmpty())
            return QStringLiteral("no backup yet");
        return QStringLiteral("last backup: %1 at %2")
            .arg(log.value(QStringLiteral("status")).toString(), shownLogTime(log.value(QStringLiteral("datetime")).toString()));
    }
    const QJsonObject last = statuses.last().toObject();
    const QString when = shownTime(QDateTime::fromSecsSinceEpoch(last.value(QStringLiteral("time")).toString().toLongLong()));
    if (last.value(QStringLiteral("inprogress")).toString() == QLatin1String("1"))
        return QStringLiteral("backup running since %1").arg(when);
    static const QMap<QString, QString> results{{QStringLiteral("0"), QStringLiteral("succeeded")},
                                                {QStringLiteral("1"), QStringLiteral("failed")},
                                                {QStringLiteral("2"), QStringLiteral("was cancelled")}};
    const QString code = last.value(QStringLiteral("status")).toString();
    return QStringLiteral("last backup %1 (code %2) at %3").arg(results.value(code.left(1), QStringLiteral("ended")), code, when);
}

// What moves now; a computer whose last status is an end is idle, whatever
// item of its run came last.
QString progressText(const QJsonArray &statuses, const QJsonArray &items)
{
    const bool running = !statuses.isEmpty()
                         && statuses.last().toObject().value(QStringLiteral("inprogress")).toString() == QLatin1String("1");
    if (!running || items.isEmpty())
        return QStringLiteral("idle");
    const QJsonObject item = attributesOf(items.last().toString());
    const QString description = item.value(QStringLiteral("desc")).toString();
    const QString what = item.value(QStringLiteral("opType")).toString();
    if (description == QLatin1String("MSG_PREP_FILE_LIST"))
        return QStringLiteral("%1: preparing the file list").arg(what);
    if (description.contains(QLatin1String("stop")))
        return QStringLiteral("%1 ended").arg(what);
    return QStringLiteral("%1: %2% &mdash; %3 (%4 of %5 bytes, %6)")
        .arg(escaped(what), escaped(item.value(QStringLiteral("totpers")).toString()), escaped(item.value(QStringLiteral("fname")).toString()),
             escaped(item.value(QStringLiteral("cumsize")).toString()), escaped(item.value(QStringLiteral("totrfsize")).toString()),
             escaped(item.value(QStringLiteral("trfrate")).toString()));
}

QString button(const char *action, const QString &label, const QJsonObject &computer)
{
    return QStringLiteral("<form method=\"post\" action=\"/dashboard/page/%1\"><input type=\"hidden\" name=\"user\" value=\"%2\">"
                          "<input type=\"hidden\" name=\"stage\" value=\"%3\"><input type=\"hidden\" name=\"profile\" value=\"%4\">"
                          "<button>%5</button></form>")
        .arg(QLatin1String(action), escaped(computer.value(QStringLiteral("cname")).toString()),
             escaped(computer.value(QStringLiteral("mid")).toString() + computer.value(QStringLiteral("pname")).toString()),
             escaped(computer.value(QStringLiteral("pname")).toString()), label);
}

QString logRows(const QJsonArray &logs)
{
    QString rows;
    for (qsizetype at = logs.size() - 1, shown = 0; at >= 0 && shown < 5; --at, ++shown) {
        const QJsonObject log = logs.at(at).toObject();
        rows += QStringLiteral("<li>%1 &middot; %2 &middot; %3 &middot; %4 files</li>")
                    .arg(escaped(shownLogTime(log.value(QStringLiteral("datetime")).toString())), escaped(log.value(QStringLiteral("optype")).toString()),
                         escaped(log.value(QStringLiteral("status")).toString()), escaped(log.value(QStringLiteral("files")).toString()));
    }
    return rows.isEmpty() ? QStringLiteral("<li>no logs yet</li>") : rows;
}

} // namespace

QByteArray StandInDashboardPage::render(const QJsonObject &computers, const std::function<QJsonArray(const QString &)> &progressOf)
{
    QString cards;
    for (auto it = computers.constBegin(); it != computers.constEnd(); ++it) {
        const QJsonObject computer = it.value().toObject();
        cards += QStringLiteral("<section class=\"computer\"><h2>%1 <small>%2 &middot; profile %3</small></h2>"
                                "<p class=\"status\">%4</p><p class=\"progress\">%5</p><div class=\"buttons\">%6%7</div>"
                                "<h3>Recent logs</h3><ul class=\"logs\">%8</ul></section>")
                     .arg(escaped(computer.value(QStringLiteral("hname")).toString()), escaped(computer.value(QStringLiteral("cname")).toString()),
                          escaped(computer.value(QStringLiteral("pname")).toString()),
                          escaped(statusText(computer.value(QStringLiteral("statuses")).toArray(), computer.value(QStringLiteral("logs")).toArray())), progressText(computer.value(QStringLiteral("statuses")).toArray(), progressOf(it.key())),
                          button("backup", QStringLiteral("Backup Now"), computer), button("stop", QStringLiteral("Stop"), computer),
                          logRows(computer.value(QStringLiteral("logs")).toArray()));
    }
    if (cards.isEmpty())
        cards = QStringLiteral("<p>No computer has registered yet.</p>");
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"2\">"
                          "<title>Kavora dashboard</title><style>"
                          "body{font-family:sans-serif;margin:2em;background:#f4f6f8;color:#222}"
                          ".computer{background:#fff;border-radius:8px;padding:1em 1.5em;margin-bottom:1em;box-shadow:0 1px 3px #0002}"
                          "h2 small{color:#666;font-weight:normal;font-size:60%}.progress{font-weight:bold;color:#1a5fb4}"
                          ".buttons form{display:inline;margin-right:.5em}button{padding:.4em 1em}"
                          "</style></head><body><h1>Kavora dashboard</h1>%1</body></html>")
        .arg(cards)
        .toUtf8();
}

QByteArray StandInDashboardPage::backToDashboard(const QString &what)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"0; url=/\"><title>%1</title></head>"
                          "<body><a href=\"/\">%1 &mdash; back to the dashboard</a></body></html>")
        .arg(what.toHtmlEscaped())
        .toUtf8();
}
