#pragma once

#include <QCoroTask>
#include <QString>

namespace kolvi {

// Asks the user what to do when quitting while meeting changes could not be
// saved. The application shows a warning dialog of its own window (the main
// window may be closed); tests answer with a fake.
class QuitPrompt {
public:
    enum class Choice { KeepOpen, RetryAndQuit };

    static inline const QString message = QStringLiteral("Some meeting changes have not been saved");
    static inline const QString informativeText = QStringLiteral(
        "The latest edits are still in this app's memory. Make storage available and retry saving. The app will stay "
        "open if saving still fails.");
    static inline const QString keepOpen = QStringLiteral("Keep app open");
    static inline const QString retryAndQuit = QStringLiteral("Retry saving and quit");

    virtual ~QuitPrompt() = default;
    // Never throws; a prompt that cannot be shown answers KeepOpen.
    virtual QCoro::Task<Choice> ask() = 0;
};

} // namespace kolvi
