// What the views are told about the engines: slow transcripts, whether notes
// are offered and why not, whether the notes model must be downloaded, and
// the preview keywords.

#include "EngineFixture.h"
#include "Settle.h"
#include "TestFiles.h"
#include "AppSettings.h"
#include "PlatformTexts.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;
using namespace std::chrono_literals;

namespace {

// Chooses what optionsFor puts on disk and into the options. Resource builds a resource folder and
// passes its path, Developer passes an empty path and then sets a layout rooted in a developer
// folder, and None passes the empty path and sets nothing more.
enum class Layout { None, Resource, Developer };

// The input of one case. optionsFor reads every field except processorOnly, which takes effect
// only through setProcessorOnly, because it lives in the stored settings and not in the options.
struct Machine {
    Layout layout;
    bool capable;
    bool processorOnly;
    bool notesServer;    // the layout's notes server file is there
    bool modelInstalled; // the notes model is installed
};

// Why notes are not offered: no reason, the machine, no notes server.
enum class Reason { None, Machine, Server };

// The four answers statusOf reads from a supervisor, and also the expected half of a table row.
struct Status {
    bool transcriptsSlow;
    bool notesAvailable;
    Reason unavailable;
    bool notesNeedDownload;
};

const QString reason = platformText(PlatformText::NotesNeedCapableComputer);
const QString serverReason = platformText(PlatformText::NotesNeedServer);

// Turns the optional text into an enumerator, so that table rows can name a reason without
// repeating its wording.
Reason reasonOf(const EngineSupervisor &supervisor)
{
    const std::optional<QString> text = supervisor.notesUnavailableReason();
    if (!text)
        return Reason::None;
    if (*text == reason)
        return Reason::Machine;
    // Reason(-1) equals none of the enumerators, so an unexpected text fails the comparison in
    // every row instead of passing for a known reason.
    return *text == serverReason ? Reason::Server : Reason(-1);
}

// Creates the files a machine should have and returns options that point at them. The notes model
// path lies in the fixture's temporary folder, so the fixture has to outlive the supervisor made
// from these options.
EngineSupervisor::Options optionsFor(EngineFixture &fixture, const Machine &m)
{
    EngineSupervisor::Options options;
    if (m.layout == Layout::Resource) {
        const QString resources = fixture.makeResourceFolder();
        if (m.notesServer) {
            QDir().mkpath(resources + QStringLiteral("/notes-engine"));
            // A link to the fake engine under the server's file name is enough for the notes
            // server to count as present.
            testfiles::makeLink(fakeEngine(), resources + QStringLiteral("/notes-engine/llama-server"));
        }
        options = fixture.options(resources);
    } else {
        options = fixture.options(QString());
    }
    if (m.layout == Layout::Developer) {
        const QString root = fixture.makeDeveloperFolder();
        // The developer layout gets both a server and a model file of its own. That is why the row
        // "developer layout with notes files" expects no download although its modelInstalled is
        // false.
        if (m.notesServer) {
            const QString server = root + QStringLiteral("/.runtime/notes/runtime/llama-b11146");
            QDir().mkpath(server);
            testfiles::makeLink(fakeEngine(), server + QStringLiteral("/llama-server"));
            testfiles::writeFile(root + QStringLiteral("/.runtime/notes/Qwen3.5-4B-Q4_K_M.gguf"), "model");
        }
        options.layout = EngineLayout{root, false};
    }
    options.host.capable = m.capable;
    options.host.notesModel.file = fixture.temp.path() + QStringLiteral("/notes-model/model.gguf");
    // The expected size matches the 1000 bytes written when the model is installed. A test that
    // writes the file later has to use the same length.
    options.host.notesModel.bytes = 1000;
    if (m.modelInstalled)
        testfiles::writeFile(options.host.notesModel.file, QByteArray(1000, 'm'));
    return options;
}

// Changes stored settings that outlast any one supervisor, so a test that turns this on must turn
// it off again. The stored value is the current application version, not a plain true.
void setProcessorOnly(bool on)
{
    const auto settings = AppSettings::open();
    if (on)
        settings->setValue(EngineLayout::processorOnlyKey, EngineLayout::appVersion());
    else
        settings->remove(EngineLayout::processorOnlyKey);
    // Writes the change out now, before the caller creates a supervisor that depends on it.
    settings->sync();
}

// A notes server the user started, answering on the notes port.
bool startOutsideNotesServer(QProcess &outside, quint16 port)
{
    outside.setProgram(fakeEngine());
    outside.setArguments({QStringLiteral("--model"), QStringLiteral("m"), QStringLiteral("--port"),
                          QString::number(port)});
    outside.start();
    // Success means only that the process runs, not that it already answers on the port. Callers
    // therefore repeat startNotes until it succeeds.
    return outside.waitForStarted(5000);
}

Status statusOf(const EngineSupervisor &supervisor)
{
    return {supervisor.transcriptsSlow(), supervisor.notesAvailable(), reasonOf(supervisor),
            supervisor.notesNeedDownload()};
}

} // namespace

// Each row only constructs a supervisor and reads its status; no engine is started, so the answers
// come from the options, the files and the stored setting alone.
TEST(EngineStatus, TableOfMachinesAndLayouts)
{
    struct Row {
        const char *name;
        Machine machine;
        Status expected;
    };
    // The machine's reason wins over the server's: "not capable, no notes server" expects
    // Reason::Machine. Outside the resource layout, a machine that is not capable is neither
    // called slow nor given a reason, as the last two rows show.
    const Row rows[] = {
        // name                                  layout            capable procOnly server model    slow   avail  reason need
        {"not capable, resource layout", {Layout::Resource, false, false, true, false}, {true, false, Reason::Machine, false}},
        {"capable, model absent", {Layout::Resource, true, false, true, false}, {false, true, Reason::None, true}},
        {"capable, model installed", {Layout::Resource, true, false, true, true}, {false, true, Reason::None, false}},
        {"capable, processor only", {Layout::Resource, true, true, true, true}, {true, true, Reason::None, false}},
        // The installed application without a notes server says so.
        {"resource layout without notes server", {Layout::Resource, true, false, false, false}, {false, false, Reason::Server, false}},
        {"not capable, no notes server", {Layout::Resource, false, false, false, false}, {true, false, Reason::Machine, false}},
        {"developer layout with notes files", {Layout::Developer, true, false, true, false}, {false, true, Reason::None, false}},
        {"developer layout, not capable", {Layout::Developer, false, true, false, false}, {false, false, Reason::None, false}},
        {"no layout", {Layout::None, false, false, false, false}, {false, false, Reason::None, false}},
    };
    for (const Row &row : rows) {
        // A new fixture for each row keeps one row's model or server files from answering for the
        // next.
        EngineFixture fixture;
        // Must come before the supervisor is created, since its status is read right after
        // construction.
        setProcessorOnly(row.machine.processorOnly);
        EngineSupervisor supervisor(optionsFor(fixture, row.machine));
        const Status got = statusOf(supervisor);
        EXPECT_EQ(got.transcriptsSlow, row.expected.transcriptsSlow) << row.name;
        EXPECT_EQ(got.notesAvailable, row.expected.notesAvailable) << row.name;
        EXPECT_EQ(got.unavailable, row.expected.unavailable) << row.name;
        EXPECT_EQ(got.notesNeedDownload, row.expected.notesNeedDownload) << row.name;
    }
    // Removes the stored setting whatever the last row held, so later tests do not inherit it.
    setProcessorOnly(false);
}

// Read afresh: installing the model changes the answer at the next read.
TEST(EngineStatus, TheModelAppearingEndsTheNeedToDownload)
{
    EngineFixture fixture;
    // Kept in a variable because the model's path is needed again after the supervisor exists.
    const auto options = optionsFor(fixture, {Layout::Resource, true, false, true, false});
    EngineSupervisor supervisor(options);
    EXPECT_TRUE(supervisor.notesNeedDownload());
    // The supervisor is not told about the file. The next call has to notice it by itself, at the
    // configured path and with the configured 1000 bytes.
    testfiles::writeFile(options.host.notesModel.file, QByteArray(1000, 'm'));
    EXPECT_FALSE(supervisor.notesNeedDownload());
}

// A notes server found ready makes notes available whatever the machine.
TEST(EngineStatus, AReadyNotesServerMakesNotesAvailable)
{
    EngineFixture fixture;
    QProcess outside;
    ASSERT_TRUE(startOutsideNotesServer(outside, fixture.notesPort));
    // Neither capable nor equipped with a server, so nothing but the outside server can make notes
    // available.
    EngineSupervisor supervisor(optionsFor(fixture, {Layout::Resource, false, false, false, false}));
    // The outside process has been started, but the supervisor has not looked for it yet.
    EXPECT_FALSE(supervisor.notesAvailable());
    ASSERT_TRUE(waitUntil([&] { return settle(supervisor.startNotes()).value == true; }, 10s)); // no own server to launch
    EXPECT_TRUE(supervisor.notesAvailable());
    // The test started this process, so the test ends it, freeing the port.
    outside.terminate();
    outside.waitForFinished(5000);
}

// The installed application without a notes server of its own says that
// notes need one, until one answers on the notes port.
TEST(EngineStatus, WithoutANotesServerTheReasonSaysSoUntilOneAnswers)
{
    EngineFixture fixture;
    // The machine is capable here, which leaves the missing server as the only possible reason.
    EngineSupervisor supervisor(optionsFor(fixture, {Layout::Resource, true, false, false, false}));
    EXPECT_FALSE(supervisor.notesAvailable());
    // The text is spelled out instead of compared with serverReason. reasonOf would follow a
    // changed wording silently, while this line fails.
    EXPECT_EQ(supervisor.notesUnavailableReason(),
              QStringLiteral("Notes need a local notes server. This computer can still record and transcribe. See "
                             "Settings \u203A Engines."));
    QProcess outside;
    ASSERT_TRUE(startOutsideNotesServer(outside, fixture.notesPort));
    ASSERT_TRUE(waitUntil([&] { return settle(supervisor.startNotes()).value == true; }, 10s));
    EXPECT_TRUE(supervisor.notesAvailable());
    // Reason::None stands for an empty optional, so the earlier text must be gone and not merely
    // replaced.
    EXPECT_EQ(reasonOf(supervisor), Reason::None);
    outside.terminate();
    outside.waitForFinished(5000);
}

// A preview keyword must override what the supervisor would otherwise report.
TEST(EngineStatus, PreviewKeywords)
{
    struct Row {
        QString keyword;
        NotesModelState model;
        bool available;
    };
    // Only the exact keyword "intel" makes notes unavailable. An unknown word such as "anything"
    // still starts a preview, with the model missing and notes available.
    const Row rows[] = {
        {QStringLiteral("downloading"), NotesModelState::downloading(1'180'000'000), true},
        {QStringLiteral("verifying"), NotesModelState::verifying(), true},
        {QStringLiteral("failed"), NotesModelState::failed(EngineSupervisor::notesDownloadStopped), true},
        {QStringLiteral("intel"), NotesModelState::missing(), false},
        {QStringLiteral("Intel"), NotesModelState::missing(), true}, // letter case counts
        {QStringLiteral("anything"), NotesModelState::missing(), true},
    };
    for (const Row &row : rows) {
        EngineFixture fixture;
        // A real machine that would answer otherwise: capable, model installed.
        EngineSupervisor supervisor(optionsFor(fixture, {Layout::Resource, true, false, true, true}));
        // Attached before the preview starts, or the signal it sends would be missed.
        QSignalSpy status(&supervisor, &EngineSupervisor::statusChanged);
        supervisor.previewNotesDownload(row.keyword);
        EXPECT_EQ(supervisor.notesModel(), row.model) << row.keyword.toStdString();
        EXPECT_EQ(supervisor.notesAvailable(), row.available) << row.keyword.toStdString();
        EXPECT_EQ(supervisor.notesUnavailableReason().has_value(), !row.available) << row.keyword.toStdString();
        // The installed model alone would give false here, as in the row "capable, model
        // installed", so true shows that the preview decides.
        EXPECT_TRUE(supervisor.notesNeedDownload()) << row.keyword.toStdString();
        EXPECT_FALSE(supervisor.transcriptsSlow()) << row.keyword.toStdString();
        // At least one signal is required; further ones are allowed.
        EXPECT_GE(status.count(), 1) << row.keyword.toStdString();
    }
}
