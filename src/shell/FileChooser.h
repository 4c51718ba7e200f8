#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <optional>

namespace kolvi {

// Asks the user for one existing file to open, with the desktop's own file
// chooser (DesktopFileChooser); tests answer with a fake (FakeFileChooser).
// Main thread.
class FileChooser {
public:
    // A kind of file the chooser offers, by name patterns ("*.wav").
    struct Filter {
        QString name;
        QStringList patterns;

        friend bool operator==(const Filter &, const Filter &) = default;
    };

    struct Request {
        QString title;
        // The first filter is the one shown first.
        QList<Filter> filters;
        // The window the chooser belongs to (none: it stands alone).
        QPointer<QWindow> parent;
    };

    // What came of a request: the chosen file's path, nothing when the user
    // cancelled, or the chooser's own failure, for the user.
    struct Answer {
        std::optional<QString> path;
        std::optional<QString> failure;

        static Answer chosen(QString path) { return {std::move(path), std::nullopt}; }
        static Answer cancelled() { return {}; }
        static Answer failed(QString text) { return {std::nullopt, std::move(text)}; }

        friend bool operator==(const Answer &, const Answer &) = default;
    };

    virtual ~FileChooser() = default;

    // Shows the chooser and waits for the user. Never throws.
    virtual QCoro::Task<Answer> openFile(Request request) = 0;
};

} // namespace kolvi
