#include "Shell.h"

#include "AppRouter.h"
#include "AudioImport.h"
#include "CaptureModePreference.h"
#include "QuitSignals.h"
#include "ShellCalendar.h"
#include "UpdateDriver.h"
#include "Updater.h"
#include "async/CancelToken.h"
#include "async/Latch.h"
#include "audio/CaptureLevels.h"
#include "presentation/SearchIndex.h"
#include "base/Timestamp.h"
#include "calendar/CalendarCalls.h"
#include "playback/AudioPlayback.h"
#include "playback/SelectedMeetingAudio.h"
#include "store/RecordingCoordinator.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>

#include <cstdio>
#include <unistd.h>

namespace kolvi {

namespace {

// The lead before a call's start from which it counts as under way.
constexpr double calendarLead = 600.0;

void writeLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

Shell::Output completed(Shell::Output output)
{
    if (!output.out)
        output.out = [](const QString &line) { writeLine(stdout, line); };
    if (!output.err)
        output.err = [](const QString &line) { writeLine(stderr, line); };
    if (!output.exitNow)
        output.exitNow = [](int status) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(status);
        };
    if (!output.quit)
        output.quit = [] { QCoreApplication::quit(); };
    return output;
}

} // namespace

Shell::Shell(Options options, QObject *parent)
    : QObject(parent), m_arguments(options.arguments), m_options(std::move(options))
{
    m_options.output = completed(std::move(m_options.output));

    MeetingAppDelegate::Actions actions;
    actions.record = [this] { m_coordinator->toggle(); };
    actions.bringForward = [this] {
        if (m_window.bringForward)
            m_window.bringForward();
    };
    actions.quit = [this] { m_options.output.quit(); };
    actions.startExport = [this](QString destination) { startExport(std::move(destination)); };
    actions.warn = [this](const QString &line) { m_options.output.err(line); };
    m_delegate = std::make_unique<MeetingAppDelegate>(m_arguments, std::move(m_options.quitPrompt), std::move(actions));

    // The five state objects, in this order.
    MeetingStore::Options storeOptions = std::move(m_options.store);
    if (!storeOptions.storageRoot)
        storeOptions.storageRoot = m_arguments.storageRoot();
    m_store = std::make_unique<MeetingStore>(std::move(storeOptions));
    // The search field's index follows the store's meetings from the start.
    SearchIndex::shared().follow(m_store.get());

    EngineSupervisor::Options engineOptions = std::move(m_options.engines);
    engineOptions.enabled = EngineSupervisor::shouldRun();
    m_engines = std::make_unique<EngineSupervisor>(std::move(engineOptions));

    m_router = std::make_unique<AppRouter>();

    if (m_options.makeCalendar)
        m_calendar = m_options.makeCalendar(EngineSupervisor::shouldRun());

    m_updater = std::make_unique<Updater>(std::move(m_options.updateDriver));

    m_recordingEngines = std::make_unique<SupervisorRecordingEngines>(*m_engines);
    m_coordinator = std::make_unique<RecordingCoordinator>(*m_store, *m_recordingEngines, *m_router);
    m_player = std::make_unique<AudioPlayback>(std::move(m_options.playback));
    m_selectedAudio = std::make_unique<SelectedMeetingAudio>(m_store.get(), m_player.get());
    m_import = std::make_unique<AudioImport>(*m_store, *m_router, std::move(m_options.fileChooser),
                                             [this]() -> QWindow * {
                                                 return m_window.mainWindow ? m_window.mainWindow() : nullptr;
                                             });

    // The end of a recording (its stop has begun): after the player took the
    // selected meeting's audio again, the engines get the machine back - the
    // speech engine starts again if it went, the notes server may start.
    connect(m_store.get(), &MeetingStore::recordingChanged, this, [this] {
        if (!m_store->recording())
            m_engines->recordingEnded();
    });

    // The next recording takes the call only while the sound server offers
    // it (followMeetingAudio()).
    m_meetingAudio = std::make_unique<MeetingAudioCheck>(std::move(m_options.audioAccess));
    connect(m_meetingAudio.get(), &MeetingAudioCheck::availableChanged, this, &Shell::followMeetingAudio);
    connect(m_store.get(), &MeetingStore::captureModeChanged, this, [this] {
        if (!m_followingMeetingAudio)
            m_meetingAudioWithdrawn = false;
    });

    // A notes generation holds the notes server's idle stop; its end re-arms it.
    connect(m_store.get(), &MeetingStore::notesMeetingIDChanged, this, &Shell::notesGenerationChanged);

    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, m_delegate.get(), &MeetingAppDelegate::willTerminate);
}

Shell::~Shell()
{
    if (m_contentTasks)
        m_contentTasks->cancel();
    // The import, the player's follower, the coordinator and the delegate
    // refer to the stores: they go first.
    m_import.reset();
    m_selectedAudio.reset();
    m_player.reset();
    m_coordinator.reset();
    m_delegate.reset();
}

void Shell::listenForQuitSignals()
{
    if (m_signals)
        return;
    m_signals = new QuitSignals(this);
    connect(m_signals, &QuitSignals::quitRequested, m_delegate.get(), &MeetingAppDelegate::quit);
}

void Shell::notesGenerationChanged()
{
    const bool running = m_store->notesMeetingID().has_value();
    if (running)
        m_engines->holdNotesIdleStop();
    else if (m_notesRunning)
        m_engines->scheduleNotesIdleStop();
    m_notesRunning = running;
}

// Without a monitor of the default output the call cannot be recorded: the
// next recording is the microphone's, and the capture menu says so, until the
// sound server offers one again; then the meeting mode comes back, unless a
// mode was chosen meanwhile.
void Shell::followMeetingAudio()
{
    const auto set = [this](CaptureMode mode) {
        m_followingMeetingAudio = true;
        m_store->setCaptureMode(mode);
        m_followingMeetingAudio = false;
    };
    if (!m_meetingAudio->available()) {
        if (m_store->captureMode() == CaptureMode::Meeting) {
            set(CaptureMode::Microphone);
            m_meetingAudioWithdrawn = true;
        }
    } else if (m_meetingAudioWithdrawn) {
        m_meetingAudioWithdrawn = false;
        if (m_store->captureMode() == CaptureMode::Microphone)
            set(CaptureMode::Meeting);
    }
}

void Shell::wire()
{
    MeetingAppDelegate &delegate = *m_delegate;
    delegate.setStore(m_store.get());
    delegate.setEngines(m_engines.get());
    const QPointer<ShellCalendar> calendar = m_calendar.get();
    m_store->setCalendarLookup([calendar]() -> std::optional<CalendarEvent> {
        if (!calendar)
            return std::nullopt;
        return CalendarCalls::current(calendar->upcoming(), Timestamp::now(), calendarLead);
    });
    delegate.setRouter(m_router.get());
    delegate.setCalendar(m_calendar.get());
    if (const std::optional<QString> key = delegate.takePendingReminder())
        delegate.startFromReminder(*key);
    m_updater->watch(m_store.get());
    if (m_arguments.has(QStringLiteral("--export-ui"))) {
        if (const std::optional<QString> appearance = m_arguments.value(QStringLiteral("--appearance"));
            appearance && m_window.forceAppearance)
            m_window.forceAppearance(*appearance == QStringLiteral("dark"));
    }
    CaptureModePreference::apply(*m_store, CaptureModePreference::load(), m_meetingAudio->available());
    followMeetingAudio();
    m_meetingAudio->refresh();
    delegate.exportWindowIfRequested();
}

void Shell::contentAppeared()
{
    if (m_contentTasks)
        m_contentTasks->cancel();
    m_contentTasks = CancelToken::make();
    // A new appearance applies its preview anew; the export, if it still
    // waits, waits for this one.
    auto *applied = new Latch(this);
    if (m_previewApplied && !m_previewApplied->isOpen())
        connect(applied, &Latch::opened, m_previewApplied.data(), &Latch::open);
    m_previewApplied = applied;
    wire();
    m_selectedAudio->reload();
    startup(m_contentTasks);
    preview(m_contentTasks, applied);
}

void Shell::contentDisappeared()
{
    if (m_contentTasks)
        m_contentTasks->cancel();
    m_contentTasks.reset();
    m_selectedAudio->stop();
}

bool Shell::previewApplied() const
{
    return m_previewApplied && m_previewApplied->isOpen();
}

QCoro::Task<> Shell::startup(std::shared_ptr<CancelToken> token)
{
    if (token->isCancelled())
        co_return;
    // startSpeech() adopts a healthy engine, so a repeat is harmless.
    co_await m_engines->startSpeech();
}

QCoro::Task<> Shell::preview(std::shared_ptr<CancelToken> token, QPointer<Latch> applied)
{
    const QPointer<Shell> self(this);
    const QPointer<MeetingStore> store = m_store.get();
    co_await store->checkRuntime();
    if (store)
        co_await store->checkNotesRuntime();
    if (!self || token->isCancelled())
        co_return;
    if (m_arguments.has(QStringLiteral("--export-ui")))
        applyPreview();
    if (applied)
        applied->open();
}

void Shell::applyPreview()
{
    const LaunchArguments &arguments = m_arguments;
    if (arguments.has(QStringLiteral("--show-history"))) {
        m_router->setPage(AppRouter::Page::Meeting);
        if (const std::optional<Meeting> selected = m_store->selected(); selected && m_window.openHistory)
            m_window.openHistory(selected->id);
    }
    if (arguments.has(QStringLiteral("--show-meeting")))
        m_router->setPage(AppRouter::Page::Meeting);
    if (arguments.has(QStringLiteral("--preview-calendar")) && m_calendar)
        m_calendar->showPreview(Timestamp::now());
    if (arguments.has(QStringLiteral("--preview-recording"))) {
        m_router->setPage(AppRouter::Page::Meeting);
        const bool callMissing = arguments.has(QStringLiteral("--preview-call-missing"));
        m_store->levels().preview(0.07f, callMissing ? 0.0f : 0.05f, callMissing);
    }
    if (arguments.has(QStringLiteral("--show-deleted")))
        m_router->setPage(AppRouter::Page::Deleted);
    if (const std::optional<QString> keyword = arguments.value(QStringLiteral("--preview-notes-download")))
        m_engines->previewNotesDownload(*keyword);
}

void Shell::startExport(QString destination)
{
    runExport(std::move(destination));
}

QCoro::Task<> Shell::runExport(QString destination)
{
    const QPointer<Shell> self(this);
    using namespace std::chrono;
    // At least the whole wait on the steady clock (a coarse timer may fire a
    // little early).
    const auto started = steady_clock::now();
    for (auto left = m_options.exportWait; left > milliseconds(0);
         left = m_options.exportWait - duration_cast<milliseconds>(steady_clock::now() - started)) {
        co_await QCoro::sleepFor(left + milliseconds(1));
        if (!self)
            co_return;
    }
    // The picture must show the requested state: wait for the preview of the
    // window's content, however long its engine probes took (bounded).
    if (m_previewApplied && !m_previewApplied->isOpen()) {
        const QPointer<Latch> applied = m_previewApplied;
        const auto waited = duration_cast<milliseconds>(steady_clock::now() - started);
        co_await applied->wait(std::max(milliseconds(0), m_options.previewLimit - waited));
        if (!self)
            co_return;
        // A moment for the views to follow the new state.
        co_await QCoro::sleepFor(milliseconds(100));
        if (!self)
            co_return;
    }

    const QString absolute = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(destination));
    std::optional<QString> failure;
    const QPointer<MeetingStore> store = m_store.get();
    if (!store || store->recording() || store->busy()) {
        failure = QStringLiteral("Close any sheet and open the main meeting window before exporting.");
    } else if (!m_window.render) {
        failure = QStringLiteral("Close any sheet and open the main meeting window before exporting.");
    } else {
        try {
            m_window.render(absolute, m_arguments.has(QStringLiteral("--show-history")));
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (failure)
        m_options.output.err(QStringLiteral("Window export failed: ") + *failure);
    else
        m_options.output.out(QStringLiteral("Exported app content: ") + absolute);

    if (!store || store->recording() || store->busy())
        co_return;
    if (failure)
        m_options.output.exitNow(1);
    else
        m_delegate->quit();
}

} // namespace kolvi
