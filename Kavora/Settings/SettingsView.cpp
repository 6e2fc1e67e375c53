#include "SettingsView.h"

#include "TRLocalizedString.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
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

void SettingsView::addSection(const QString &title, QWidget *section)
{
    if (mSections->count() > 0)
        mSections->addSpacing(10);
    mSections->addWidget(heading(title, 11));
    mSections->addWidget(section);
}
