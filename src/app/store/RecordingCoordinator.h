#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace kolvi {

class AppRouter;
class EngineSupervisor;
class MeetingStore;

// What a recording asks of the local engines: hand the machine over before
// it starts, and take it back after a start that failed or was refused.
class RecordingEngines {
public:
    virtual ~RecordingEngines() = default;
    // A warning for the user, or nothing.
    virtual QCoro::Task<std::optional<QString>> prepareForRecording() = 0;
    virtual void recordingEnded() = 0;
};

// RecordingEngines over the application's engine supervisor.
class SupervisorRecordingEngines final : public RecordingEngines {
public:
    explicit SupervisorRecordingEngines(EngineSupervisor &engines) : m_engines(&engines) {}
    QCoro::Task<std::optional<QString>> prepareForRecording() override;
    void recordingEnded() override;

private:
    EngineSupervisor *m_engines;
};

// The one record/stop action of the application: the record button, the
// menus, the tray and the reminder's record action all call toggle().
class RecordingCoordinator : public QObject {
    Q_OBJECT

public:
    RecordingCoordinator(MeetingStore &store, RecordingEngines &engines, AppRouter &router,
                         QObject *parent = nullptr);

    // Stops a running recording, or prepares the engines, probes the notes
    // engine, starts a recording and shows the meeting page. A press while
    // an earlier one is still under way is ignored. Never throws.
    Q_INVOKABLE void toggle();
    // The same, for callers that wait for it to end.
    QCoro::Task<> toggleAsync();
    bool inFlight() const noexcept { return m_inFlight; }

    // The toggle itself, without the guard against a second press.
    static QCoro::Task<> toggle(MeetingStore &store, RecordingEngines &engines, AppRouter &router);

private:
    QPointer<MeetingStore> m_store;
    RecordingEngines *m_engines;
    QPointer<AppRouter> m_router;
    bool m_inFlight = false;
};

} // namespace kolvi
