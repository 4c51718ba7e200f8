#pragma once

#include "FileChooser.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace kolvi {

class AppRouter;
class MeetingStore;

// The main window's audio import: while the router asks for it (its
// `importing` flag, raised by File ▸ Import Audio… and the library's "Import
// audio" buttons) the file chooser is shown, filtered to the audio files the
// import reads, plus all files. The flag is lowered when the chooser closes.
// A chosen file becomes a new meeting through the store, whose page is then
// shown; a failure of the chooser itself shows in the store's error. Main
// thread.
class AudioImport : public QObject {
    Q_OBJECT

public:
    // `parentWindow` gives the window the chooser belongs to (may be null).
    AudioImport(MeetingStore &store, AppRouter &router, std::shared_ptr<FileChooser> chooser,
                std::function<QWindow *()> parentWindow, QObject *parent = nullptr);

    // What the chooser offers: the audio the import reads, then all files.
    static QList<FileChooser::Filter> filters();
    static inline const QString title = QStringLiteral("Import Audio");

    // Whether the chooser is shown now.
    bool asking() const noexcept { return m_asking; }

private:
    void importingChanged();
    QCoro::Task<> ask();
    // Outlives this object: the import goes on when the window goes.
    static QCoro::Task<> import(QPointer<MeetingStore> store, QPointer<AppRouter> router, QString path);

    QPointer<MeetingStore> m_store;
    QPointer<AppRouter> m_router;
    std::shared_ptr<FileChooser> m_chooser;
    std::function<QWindow *()> m_parentWindow;
    bool m_asking = false;
};

} // namespace kolvi
