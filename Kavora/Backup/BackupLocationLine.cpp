/*
 * Shows the backup folder's name as a line of labels and swaps the name for an edit field on
 * request. Names travel as "ComputerName" messages: a Get goes out when the line is shown, a Save
 * when an edit changes the name, and didReceiveComputerName() puts the answer on the line. The
 * full name is held apart from the label, which may show it shortened. Whether the edit field is
 * hidden serves as the editing state throughout, so the order in which it is hidden or shown
 * matters to the other methods.
 */
#include "Kavora/Backup/BackupLocationLine.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The name is shown at most this wide, cut in the middle beyond.
constexpr int kNameWidth = 150;

} // namespace

BackupLocationLine::BackupLocationLine(Sender send, QWidget *parent) : QWidget(parent), mSend(std::move(send))
{
    setObjectName(QStringLiteral("BackupLocationLine"));
    mBackupLocationLabel1 = new QLabel(TRLocalizedString(QStringLiteral("Application is configured to backup to '")));
    mBackupLocationLabel1->setObjectName(QStringLiteral("mBackupLocationLabel1"));
    mBackupLocationNameLabel = new QLabel;
    mBackupLocationNameLabel->setObjectName(QStringLiteral("mBackupLocationNameLabel"));
    mBackupLocationNameLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    mBackupLocationTextField = new QLineEdit;
    mBackupLocationTextField->setObjectName(QStringLiteral("mBackupLocationTextField"));
    mBackupLocationTextField->setMaxLength(64);
    mBackupLocationTextField->setFixedWidth(kNameWidth);
    mBackupLocationTextField->setToolTip(TRLocalizedString(QStringLiteral("Change the folder name")));
    mBackupLocationTextField->hide();
    // The filter sees Escape before the field does.
    mBackupLocationTextField->installEventFilter(this);
    mBackupLocationLabel2 = new QLabel(TRLocalizedString(QStringLiteral("' folder")));
    mBackupLocationLabel2->setObjectName(QStringLiteral("mBackupLocationLabel2"));
    mBackupLocationButton = new QPushButton(TRLocalizedString(QStringLiteral("Change")));
    mBackupLocationButton->setObjectName(QStringLiteral("mBackupLocationButton"));
    // In a dialog an auto-default button could be pressed by Return, which here belongs to the
    // edit field.
    mBackupLocationButton->setAutoDefault(false);
    mBackupLocationFailure = new QLabel;
    mBackupLocationFailure->setObjectName(QStringLiteral("mBackupLocationFailure"));
    mBackupLocationFailure->setStyleSheet(QStringLiteral("color: #b00020;"));
    mBackupLocationFailure->hide();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(mBackupLocationLabel1);
    row->addWidget(mBackupLocationNameLabel);
    row->addWidget(mBackupLocationTextField);
    row->addWidget(mBackupLocationLabel2);
    row->addSpacing(12);
    row->addWidget(mBackupLocationButton);
    row->addSpacing(12);
    row->addWidget(mBackupLocationFailure);
    row->addStretch();
    // Until the daemon names the folder the line says nothing rather than
    // "configured to backup to '' folder".
    showsName(false);
    connect(mBackupLocationButton, &QPushButton::clicked, this, &BackupLocationLine::editBackupLocation);
    connect(mBackupLocationTextField, &QLineEdit::returnPressed, this,
            [this] { saveBackupLocation(mBackupLocationTextField->text().trimmed()); });
}

void BackupLocationLine::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // isHidden() tells only whether the field itself was hidden, so an edit left open still counts
    // as one when the page is hidden and shown again. The name is then not asked for anew.
    if (mBackupLocationTextField->isHidden())
        updateOpLabel();
}

void BackupLocationLine::ask(const QVariantMap &data)
{
    mSend({{QStringLiteral("type"), QStringLiteral("ComputerName")}, {QStringLiteral("data"), data}});
}

void BackupLocationLine::updateOpLabel()
{
    ask({{QStringLiteral("Action"), QStringLiteral("Get")}});
}

void BackupLocationLine::showsName(bool shown)
{
    for (QWidget *part : {static_cast<QWidget *>(mBackupLocationLabel1), static_cast<QWidget *>(mBackupLocationLabel2),
                          static_cast<QWidget *>(mBackupLocationButton)})
        part->setVisible(shown);
    // During an edit the field stands in the name's place, so the name label must stay hidden even
    // when an answer arrives.
    if (mBackupLocationTextField->isHidden())
        mBackupLocationNameLabel->setVisible(shown);
}

void BackupLocationLine::setOpLabel(const QString &name)
{
    // The full name is kept here because the label's text may be cut. Editing and the test for an
    // unchanged name both work from this one.
    mName = name;
    showsName(!name.trimmed().isEmpty());
    const QString shown = QFontMetrics(mBackupLocationNameLabel->font()).elidedText(name, Qt::ElideMiddle, kNameWidth);
    mBackupLocationNameLabel->setText(shown);
    // The tooltip gives the full name only when the label had to shorten it.
    mBackupLocationNameLabel->setToolTip(shown == name ? QString() : name);
    // An answer that arrives during an edit must not overwrite what the user is typing.
    if (mBackupLocationTextField->isHidden())
        mBackupLocationTextField->setText(name);
}

void BackupLocationLine::editBackupLocation()
{
    // The button is disabled as well, but this method is public and may be called without it.
    if (!mEditable)
        return;
    mBackupLocationFailure->hide();
    mBackupLocationNameLabel->hide();
    mBackupLocationTextField->setText(mName);
    mBackupLocationTextField->show();
    mBackupLocationTextField->setFocus();
    mBackupLocationTextField->selectAll();
    // The texts around the field drop their quote marks; displayBackupLocationLabel() puts them
    // back.
    mBackupLocationLabel1->setText(TRLocalizedString(QStringLiteral("Application is configured to backup to ")));
    mBackupLocationLabel2->setText(TRLocalizedString(QStringLiteral(" folder")));
    mBackupLocationButton->setEnabled(false);
}

void BackupLocationLine::displayBackupLocationLabel(const QString &name)
{
    // The field is hidden first because setOpLabel() and showsName() test it: with the field still
    // up they would leave its text and the name label's visibility alone. setOpLabel() comes last,
    // so an empty name still hides the whole line.
    mBackupLocationTextField->hide();
    mBackupLocationNameLabel->show();
    mBackupLocationLabel1->setText(TRLocalizedString(QStringLiteral("Application is configured to backup to '")));
    mBackupLocationLabel2->setText(TRLocalizedString(QStringLiteral("' folder")));
    mBackupLocationButton->setEnabled(mEditable);
    setOpLabel(name);
}

void BackupLocationLine::saveBackupLocation(const QString &folderName)
{
    // The line returns to the known name at once, and a new one appears only when the daemon's
    // answer brings it. A refused change therefore needs no undoing.
    displayBackupLocationLabel(mName);
    if (folderName.isEmpty() || folderName == mName)
        return;
    // The daemon cleans the name as it does the settings page's, keeps it
    // for this computer's next backups and answers with what it kept.
    ask({{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Name"), folderName}});
}

void BackupLocationLine::didReceiveComputerName(const QVariantMap &answer)
{
    // A refusal leaves the name as it was and shows only the reason; without a reason the failure
    // label stays hidden.
    if (answer.value(QStringLiteral("Status")).toString() != QLatin1String("Success")) {
        mBackupLocationFailure->setText(answer.value(QStringLiteral("Reason")).toString());
        mBackupLocationFailure->setVisible(!mBackupLocationFailure->text().isEmpty());
        return;
    }
    mBackupLocationFailure->hide();
    setOpLabel(answer.value(QStringLiteral("Name")).toString());
}

void BackupLocationLine::setEditable(bool editable)
{
    mEditable = editable;
    // An edit still open when editing is forbidden is dropped without being saved.
    if (!editable && !mBackupLocationTextField->isHidden())
        displayBackupLocationLabel(mName);
    // The button also stays disabled while the field is open, so allowing editing again does not
    // restart an edit in progress.
    mBackupLocationButton->setEnabled(editable && mBackupLocationTextField->isHidden());
}

bool BackupLocationLine::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mBackupLocationTextField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        displayBackupLocationLabel(mName);
        // The key is consumed here, so it ends the edit without also reaching a dialog around the
        // line, which would close on Escape.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
