/*
 * Shows the quit warning without blocking the event loop and waits on a latch for the answer. A
 * button click records the choice and opens the latch.
 */
#include "DialogQuitPrompt.h"

#include "async/Latch.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <chrono>

namespace kolvi {

QCoro::Task<QuitPrompt::Choice> DialogQuitPrompt::ask()
{
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(informativeText);
    QPushButton *keep = box->addButton(keepOpen, QMessageBox::RejectRole);
    QPushButton *retry = box->addButton(retryAndQuit, QMessageBox::AcceptRole);
    box->setDefaultButton(keep);
    // Escape counts as keeping the application open.
    box->setEscapeButton(keep);
    box->setWindowModality(Qt::ApplicationModal);

    auto latch = std::make_unique<Latch>();
    // The result when no button is clicked, so only an explicit retry leads to quitting.
    Choice choice = Choice::KeepOpen;
    QObject::connect(box, &QMessageBox::buttonClicked, latch.get(), [&choice, retry, latch = latch.get()](auto *button) {
        choice = button == retry ? Choice::RetryAndQuit : Choice::KeepOpen;
        latch->open();
    });
    // Ends the wait when the box is destroyed unanswered.
    QObject::connect(box, &QObject::destroyed, latch.get(), &Latch::open);
    const QPointer<QMessageBox> shown(box);
    box->open();
    box->raise();
    box->activateWindow();
    // The answer may take the user long; an unanswered prompt keeps the
    // application open after a day.
    co_await latch->wait(std::chrono::hours(24));
    // The box deletes itself on closing, hence the guarded pointer.
    if (shown)
        shown->close();
    co_return choice;
}

} // namespace kolvi
