#pragma once
// Answers the restore page's question about files already in the restore
// folder while a restore is started: the question window is found by its
// object name the moment it shows, its screenshot saved first when named,
// and answered with the button of that object name (none: Return, as a
// person taking the default does). Header only, for the application's
// end-to-end tests.
#include "tests/Kavora/Support/AppTestEnvironment.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

// The question's text, empty when it never showed; seen is handed the
// question window the moment it shows, before the answer.
inline QString answerExistingFilesQuestion(const char *button, const std::function<void()> &start,
                                           const std::function<void(QMessageBox *)> &seen)
{
    QString question;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!question.isEmpty())
            return;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(window);
            if (!box || box->objectName() != QLatin1String("existingFilesQuestion") || !box->isVisible())
                continue;
            question = box->text();
            if (seen)
                seen(box);
            if (!button) {
                pressKey(Qt::Key_Return, box);
                return;
            }
            QPushButton *answer = box->findChild<QPushButton *>(QLatin1String(button));
            EXPECT_NE(answer, nullptr) << button;
            if (answer)
                answer->click();
            return;
        }
    });
    poll.start(20);
    start();
    return question;
}

// As above, the question window's screenshot saved under that name first.
inline QString answerExistingFilesQuestion(const char *button, const std::function<void()> &start, const QString &screenshot = {})
{
    return answerExistingFilesQuestion(button, start, [&](QMessageBox *box) {
        if (!screenshot.isEmpty())
            saveScreenshot(box, screenshot);
    });
}
