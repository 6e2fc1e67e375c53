#include "Kavora/Backup/KVDisplayPath.h"

#include "CommonSources/AppModels/KVAppUser.h"

#include <QDir>
#include <QEvent>
#include <QLabel>

namespace {

const char kFullText[] = "kvDisplayPathShown";

// Elides the label's path again whenever its width changes.
class MiddleElider : public QObject
{
public:
    explicit MiddleElider(QLabel *label) : QObject(label) { label->installEventFilter(this); }

    static void apply(QLabel *label)
    {
        const QString whole = label->property(kFullText).toString();
        // A label not on screen has no width of its own yet: it holds the
        // whole text until it is shown.
        const int width = label->contentsRect().width();
        label->setText(label->isVisible() && width > 0 ? label->fontMetrics().elidedText(whole, Qt::ElideMiddle, width) : whole);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            apply(static_cast<QLabel *>(watched));
        return false;
    }
};

} // namespace

QString KVDisplayPath::shown(const QString &path)
{
    const QString home = QDir::cleanPath(KVAppUser::homeFolder());
    const QString clean = path.isEmpty() ? path : QDir::cleanPath(path);
    if (home.isEmpty() || home == QLatin1String("/"))
        return clean;
    if (clean == home)
        return QStringLiteral("~");
    if (clean.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + clean.mid(home.size());
    return clean;
}

QString KVDisplayPath::real(const QString &text)
{
    const QString typed = text.trimmed();
    const QString home = QDir::cleanPath(KVAppUser::homeFolder());
    if (!home.isEmpty() && (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/"))))
        return QDir::cleanPath(home + typed.mid(1));
    return typed.isEmpty() ? typed : QDir::cleanPath(typed);
}

void KVDisplayPath::show(QLabel *label, const QString &path)
{
    showText(label, shown(path));
    label->setToolTip(path);
}

void KVDisplayPath::showText(QLabel *label, const QString &text)
{
    // A label that may grow would take the whole text's width; this one
    // takes what its layout gives it.
    if (!label->findChild<MiddleElider *>(QString(), Qt::FindDirectChildrenOnly)) {
        new MiddleElider(label);
        label->setMinimumWidth(1);
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    }
    label->setProperty(kFullText, text);
    label->setToolTip(text);
    MiddleElider::apply(label);
}
