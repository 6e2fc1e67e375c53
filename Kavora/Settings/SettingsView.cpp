#include "SettingsView.h"

#include "TRLocalizedString.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kColumnWidth = 600;

} // namespace

QLabel *SettingsView::heading(const QString &text, int pointSize)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(true);
    label->setFont(font);
    return label;
}

SettingsView::SettingsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsView"));
    SaveChangesButton = new QPushButton(TRLocalizedString(QStringLiteral("Save")));
    SaveChangesButton->setObjectName(QStringLiteral("SaveChangesButton"));
    SaveChangesButton->setDefault(true);
    mMessageLabel = new QLabel;
    mMessageLabel->setObjectName(QStringLiteral("mMessageLabel"));
    mMessageLabel->setWordWrap(true);

    auto *column = new QWidget;
    column->setMaximumWidth(kColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->addWidget(heading(TRLocalizedString(QStringLiteral("Settings")), 15));
    mSections = new QVBoxLayout;
    mSections->setSpacing(6);
    layout->addLayout(mSections);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mMessageLabel, 1);
    buttons->addWidget(SaveChangesButton);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->addStretch();

    auto *centred = new QWidget;
    auto *row = new QHBoxLayout(centred);
    row->addStretch();
    row->addWidget(column, 10);
    row->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(centred);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

QToolButton *SettingsView::addSection(const QString &title, QWidget *section, const char *headerName, bool expanded)
{
    if (mSections->count() > 0)
        mSections->addSpacing(10);
    auto *header = new QToolButton;
    header->setObjectName(QLatin1String(headerName));
    header->setText(title);
    header->setCheckable(true);
    header->setAutoRaise(true);
    // Open or folded, a heading reads as a heading; the arrow tells which.
    header->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding-left: 0; }"));
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont font = header->font();
    font.setPointSize(11);
    font.setBold(true);
    header->setFont(font);
    const auto show = [header, section](bool open) {
        header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        section->setVisible(open);
    };
    connect(header, &QToolButton::toggled, section, show);
    // In the page first: shown before, the section would open as a window.
    mSections->addWidget(header);
    mSections->addWidget(section);
    header->setChecked(expanded);
    show(expanded);
    return header;
}
