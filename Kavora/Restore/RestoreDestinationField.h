#pragma once
#include <QObject>
#include <QString>

class QLineEdit;

// The folder of a "Restore to:" field. The field shows the folder as the
// other pages show paths ("~/Restored" below the home folder, its start in
// sight, the whole path as the tool tip); the folder itself is kept here,
// so that what the page restores into never depends on the shortened text.
// What the user types ("~/x" or a whole path) becomes the folder.
// Window's thread only; the field owns this object.
class RestoreDestinationField : public QObject
{
    Q_OBJECT
public:
    explicit RestoreDestinationField(QLineEdit *field);

    QString path() const { return mPath; }
    void setPath(const QString &path);
    // Whether the folder is one typed into the field since the last setPath.
    bool isTyped() const { return mTyped; }

signals:
    void pathChanged(const QString &path);

private:
    void textChanged(const QString &text);

    QLineEdit *mField;
    QString mPath;
    bool mShowing = false;
    bool mTyped = false;
};
