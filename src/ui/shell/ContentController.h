#pragma once

#include "MainWindowHost.h"
#include "async/CancelToken.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace kolvi {

// What the main window's content shows of the store and does with it, for
// one appearance of the content: the error banner's text and its dismissal,
// whether a meeting is selected (the meeting page needs one), and the engine
// check loop, which runs from start() until the controller is destroyed.
//
// Made by the content view (with `host`), or directly in tests.
class ContentController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(kolvi::MainWindowHost *host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)

public:
    explicit ContentController(QObject *parent = nullptr);
    ContentController(MeetingStore *store, EngineSupervisor *engines, QObject *parent = nullptr);
    // Ends the engine check loop (after the cycle it is in, see EngineCheckLoop).
    ~ContentController() override;

    MainWindowHost *host() const { return m_host; }
    void setHost(MainWindowHost *host);

    // The store's error is set (an empty text counts as set).
    bool hasError() const;
    QString errorText() const;
    bool hasSelection() const;

    // Clears the store's error: the banner's "Dismiss".
    Q_INVOKABLE void dismissError();
    // Transcribes the saved audio of the meeting with this id again (once
    // the user confirmed); returns at once.
    Q_INVOKABLE void retryTranscription(const QString &meetingId);

    // Starts the engine check loop; later calls do nothing.
    void start(std::chrono::milliseconds interval = std::chrono::seconds(15));

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void hostChanged();
    void errorChanged();
    void selectionChanged();

private:
    void follow(MeetingStore *store, EngineSupervisor *engines);

    QPointer<MainWindowHost> m_host;
    QPointer<MeetingStore> m_store;
    QPointer<EngineSupervisor> m_engines;
    std::shared_ptr<CancelToken> m_loop;
};

} // namespace kolvi
