#pragma once
#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTextEdit>
#include <QVBoxLayout>

#include <utility>

// A new widget carrying its outlet name as its object name, so that tests
// and style sheets find it by that name.
template <typename Widget, typename... Arguments>
Widget *named(const char *name, Arguments &&...arguments)
{
    auto *widget = new Widget(std::forward<Arguments>(arguments)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A page's title: its outlet "pageTitle", bold and larger than the text.
inline QLabel *pageTitle(const QString &text)
{
    auto *title = named<QLabel>("pageTitle", text);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    return title;
}

// The "Restore to:" row of the restore, search and trash pages: the folder
// field and its Change… button, under their outlet names; the page adds
// its own buttons after them.
inline QHBoxLayout *restoreDestinationRow(QLineEdit *&field, QPushButton *&change)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QObject::tr("Restore to:")));
    field = named<QLineEdit>("mRestoreDestinationLabel");
    field->setPlaceholderText(QObject::tr("Choose a folder to restore into"));
    row->addWidget(field, 1);
    change = named<QPushButton>("mrRestoreDestinationButton", QObject::tr("Change…"));
    row->addWidget(change);
    return row;
}

// The summary of a finished restore on every page that restores (the
// restore, search and trash pages): a titled, read-only text under the
// outlet names "mRestoreSummaryPanel" and "mRestoreSummaryTextView", hidden
// until a restore of that page ends.
inline QFrame *restoreSummaryPanel(QTextEdit *&text)
{
    auto *panel = named<QFrame>("mRestoreSummaryPanel");
    auto *column = new QVBoxLayout(panel);
    column->addWidget(named<QLabel>("summaryLabel", QObject::tr("Restore summary")));
    text = named<QTextEdit>("mRestoreSummaryTextView");
    text->setReadOnly(true);
    text->setMaximumHeight(140);
    column->addWidget(text);
    panel->hide();
    return panel;
}

// A hint that a Refresh shows what changed since the page was listed, on
// the restore page and the deduplicated account's trash page: a pale
// yellow line, hidden until the page shows it.
inline QLabel *refreshGuide(const char *name, const QString &text)
{
    auto *guide = named<QLabel>(name, text);
    guide->setStyleSheet(QStringLiteral("QLabel { background: #fff6c8; color: #3b3000; border: 1px solid #d8c670; padding: 4px; }"));
    guide->setWordWrap(true);
    guide->hide();
    return guide;
}
