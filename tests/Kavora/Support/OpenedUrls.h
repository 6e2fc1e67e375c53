#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// While it lives, takes the addresses of one scheme that the code under test
// opens through the desktop's URL handler, and only keeps them.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    explicit OpenedUrls(const QString &scheme);
    ~OpenedUrls() override;

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url);

private:
    QString mScheme;
};
