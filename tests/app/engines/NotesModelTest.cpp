// The notes model: when it counts as installed, the space check, and its
// download against a loopback stand-in of the hub with its faults.

#include "EngineFixture.h"
#include "ModelServer.h"
#include "Settle.h"
#include "TestFiles.h"
#include "engines/NotesModel.h"
#include "engines/NotesModelDownload.h"
#include "files/FileFailure.h"
#include "json/JsonReader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

constexpr qint64 modelSize = 3 * 1024 * 1024 + 123;

// A download of the stand-in's file into `folder`, its progress reports
// collected.
struct DownloadRun {
    DownloadRun(ModelServer &server, const QString &folder)
        : file(folder + QStringLiteral("/notes-model/model.gguf"))
    {
        NotesModelDownload::Options options;
        options.source = server.source(file);
        options.progress = [this](qint64 bytes) {
            reports.append(bytes);
            if (watch)
                watch(bytes);
        };
        options.listeners = std::make_shared<FakePortListeners>();
        options.capacity = [](const QString &) { return std::nullopt; };
        options.recordInterval = 256 * 1024;
        download = std::make_unique<NotesModelDownload>(std::move(options));
    }

    Settled<Done> run() { return settle(download->run()); }

    QString file;
    QList<qint64> reports;
    std::function<void(qint64)> watch; // also told each report
    std::unique_ptr<NotesModelDownload> download;
};

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool nonDecreasing(const QList<qint64> &reports)
{
    return std::is_sorted(reports.begin(), reports.end());
}

} // namespace

TEST(NotesModel, InstalledMeansTheExactSizeOfTheRealFile)
{
    const QString path = *NotesModel::file();
    for (const qint64 delta : {qint64(0), qint64(-1), qint64(1), qint64(0)}) {
        testfiles::writeFile(path, {});
        QFile file(path);
        ASSERT_TRUE(file.resize(NotesModel::expectedBytes + delta)); // sparse: nothing is written
        EXPECT_EQ(NotesModel::installed(), delta == 0) << delta;
    }
    QFile::remove(path);
    EXPECT_FALSE(NotesModel::installed());
}

TEST(NotesModel, TheAddressIsThePinnedPathOnTheHubOfTheSettings)
{
    EXPECT_EQ(NotesModel::url().toString(),
              QStringLiteral("https://huggingface.co/unsloth/Qwen3.5-4B-GGUF/resolve/"
                             "e87f176479d0855a907a41277aca2f8ee7a09523/Qwen3.5-4B-Q4_K_M.gguf"));
    EXPECT_EQ(NotesModel::source().bytes, NotesModel::expectedBytes);
    EXPECT_EQ(NotesModel::source().sha256, QByteArray(NotesModel::expectedSha256));
}

TEST(NotesModel, TooLittleSpaceFailsBeforeAnyTransfer)
{
    QTemporaryDir temp;
    ModelServer server(1000);
    NotesModelDownload::Options options;
    options.source = server.source(temp.path() + QStringLiteral("/m/model.gguf"));
    options.source.bytes = NotesModel::expectedBytes;
    options.listeners = std::make_shared<FakePortListeners>();
    options.capacity = [](const QString &) { return std::optional<qint64>(3'000'000'000); };
    NotesModelDownload download(options);
    const auto outcome = settle(download.run());
    ASSERT_TRUE(outcome.threw<NotesModel::Failure>());
    try {
        std::rethrow_exception(outcome.error);
    } catch (const NotesModel::Failure &failure) {
        EXPECT_EQ(failure.kind(), NotesModel::Failure::Kind::NoSpace);
        EXPECT_EQ(failure.needed(), 3'240'937'888);
        EXPECT_EQ(failure.message(),
                  QStringLiteral("Writing notes needs 3.24 GB free for the notes model. Free up space and try again."));
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(QFileInfo(temp.path() + QStringLiteral("/m")).isDir()); // the folder is made first

    // A capacity that cannot be read checks nothing.
    EXPECT_NO_THROW(NotesModel::checkSpace(NotesModel::expectedBytes, temp.path(),
                                           [](const QString &) { return std::optional<qint64>(); }));
}

TEST(NotesModel, DownloadsVerifiesAndInstallsWithGrowingProgress)
{
    QTemporaryDir temp;
    ModelServer server(modelSize);
    DownloadRun run(server, temp.path());
    // While the transfer runs, its record says how much is surely on disk,
    // so that quitting the application in the middle loses little.
    QList<qint64> recorded;
    const QString resume = run.download->resumeFile();
    run.watch = [&](qint64 bytes) {
        try {
            JsonParser parser;
            const qint64 kept = parser.parse(contentsOf(resume)).toObject().get<qint64>("bytes");
            EXPECT_LE(kept, bytes);
            EXPECT_LE(kept, QFileInfo(run.download->partialFile()).size());
            recorded.append(kept);
        } catch (const Failure &) {
        }
    };
    const auto outcome = run.run();
    ASSERT_FALSE(outcome.error) << outcome.failure()->toStdString();
    EXPECT_EQ(contentsOf(run.file), server.contents);
    EXPECT_TRUE(nonDecreasing(run.reports));
    ASSERT_FALSE(run.reports.isEmpty());
    EXPECT_EQ(run.reports.last(), modelSize);
    ASSERT_FALSE(recorded.isEmpty());
    EXPECT_GE(recorded.last(), modelSize - 256 * 1024 - 1024 * 1024); // at most one interval and one read behind
    // Nothing but the model is left in its folder.
    EXPECT_EQ(QDir(temp.path() + QStringLiteral("/notes-model")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("model.gguf")});
}

TEST(NotesModel, ARefusedAnswerFailsWithItsStatusAndLeavesNothing)
{
    QTemporaryDir temp;
    ModelServer server(modelSize);
    server.fault = ModelServer::Fault::NotFound;
    DownloadRun run(server, temp.path());
    const auto outcome = run.run();
    EXPECT_EQ(outcome.failure(),
              QStringLiteral("The notes model couldn't be downloaded (error 404). Try again later."));
    EXPECT_EQ(QDir(temp.path() + QStringLiteral("/notes-model")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A transfer cut by the network keeps what arrived and its record; the next
// run asks for the rest only and completes. Progress never goes back, also
// across the two runs.
TEST(NotesModel, ACutTransferResumesWithRangeWhereItStopped)
{
    QTemporaryDir temp;
    ModelServer server(modelSize);
    server.fault = ModelServer::Fault::Cut;
    server.cutAfter = 1024 * 1024 + 17;
    DownloadRun first(server, temp.path());
    const auto cut = first.run();
    ASSERT_TRUE(cut.error);
    EXPECT_FALSE(cut.threw<NotesModel::Failure>()); // a transport failure: the general message
    const QString resume = first.download->resumeFile();
    ASSERT_TRUE(QFileInfo::exists(resume));
    JsonParser parser;
    const JsonObject record = parser.parse(contentsOf(resume)).toObject();
    // What arrived is on disk and in the record (the transport may hold
    // back the last bytes before the cut).
    const qint64 kept = record.get<qint64>("bytes");
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, server.cutAfter);
    EXPECT_EQ(record.get<QString>("validator"), QString::fromLatin1(ModelServer::etag));
    EXPECT_EQ(QFileInfo(first.download->partialFile()).size(), kept);
    EXPECT_FALSE(QFileInfo::exists(first.file));

    server.fault = ModelServer::Fault::None;
    DownloadRun second(server, temp.path());
    const auto resumed = second.run();
    ASSERT_FALSE(resumed.error) << resumed.failure()->toStdString();
    EXPECT_EQ(contentsOf(second.file), server.contents);
    const auto &last = server.requests().last();
    EXPECT_EQ(last.header("range"), "bytes=" + QByteArray::number(kept) + '-');
    EXPECT_EQ(last.header("if-range"), ModelServer::etag);
    ASSERT_FALSE(second.reports.isEmpty());
    EXPECT_GT(second.reports.first(), kept); // offset plus received
    EXPECT_TRUE(nonDecreasing(first.reports + second.reports));
    EXPECT_FALSE(QFileInfo::exists(resume));
    EXPECT_FALSE(QFileInfo::exists(second.download->partialFile()));
}

// An answer that simply stops (no length to tell it is short) is a broken
// transfer too, not a damaged file: it is resumed.
TEST(NotesModel, AnAnswerThatEndsEarlyIsResumed)
{
    QTemporaryDir temp;
    ModelServer server(modelSize);
    server.fault = ModelServer::Fault::EndsEarly;
    server.cutAfter = 600'000;
    DownloadRun first(server, temp.path());
    const auto early = first.run();
    ASSERT_TRUE(early.error);
    EXPECT_FALSE(early.threw<NotesModel::Failure>());
    EXPECT_TRUE(QFileInfo::exists(first.download->resumeFile()));
    server.fault = ModelServer::Fault::None;
    DownloadRun second(server, temp.path());
    ASSERT_FALSE(second.run().error);
    EXPECT_EQ(server.requests().last().header("range"), "bytes=600000-");
    EXPECT_EQ(contentsOf(second.file), server.contents);
}

TEST(NotesModel, ADamagedDownloadLeavesTheInstalledModelAndNoStagingFile)
{
    QTemporaryDir temp;
    ModelServer server(modelSize);
    server.fault = ModelServer::Fault::WrongBytes;
    DownloadRun run(server, temp.path());
    testfiles::writeFile(run.file, "the model installed before");
    const auto outcome = run.run();
    EXPECT_EQ(outcome.failure(), QStringLiteral("The notes model download was damaged. Try again."));
    EXPECT_EQ(contentsOf(run.file), "the model installed before");
    EXPECT_FALSE(QFileInfo::exists(run.download->stagingFile()));
    EXPECT_FALSE(QFileInfo::exists(run.download->partialFile()));
    EXPECT_FALSE(QFileInfo::exists(run.download->resumeFile()));
    ASSERT_FALSE(run.reports.isEmpty());
    EXPECT_EQ(run.reports.last(), modelSize); // the whole file came before the check

    // A good download then replaces it.
    server.fault = ModelServer::Fault::None;
    DownloadRun again(server, temp.path());
    ASSERT_FALSE(again.run().error);
    EXPECT_EQ(contentsOf(run.file), server.contents);
}

// After a cut, the next run completes whatever the server does with the
// range: a hub that sends the file to a content server keeps it across the
// redirect; a server that ignores it sends the whole file, which is taken
// from its first byte, not appended.
TEST(NotesModel, ACutTransferCompletesAfterARedirectOrAWholeAnswer)
{
    for (const ModelServer::Fault then : {ModelServer::Fault::Redirect, ModelServer::Fault::NoRanges}) {
        QTemporaryDir temp;
        ModelServer server(modelSize);
        server.fault = ModelServer::Fault::Cut;
        server.cutAfter = 700'000;
        DownloadRun first(server, temp.path());
        ASSERT_TRUE(first.run().error);
        const QByteArray range = "bytes=" + QByteArray::number(QFileInfo(first.download->partialFile()).size()) + '-';
        server.fault = then;
        DownloadRun second(server, temp.path());
        const auto outcome = second.run();
        ASSERT_FALSE(outcome.error) << outcome.failure()->toStdString();
        EXPECT_EQ(contentsOf(second.file), server.contents);
        const auto &requests = server.requests();
        EXPECT_EQ(requests.last().header("range"), range);
        if (then == ModelServer::Fault::Redirect) {
            ASSERT_GE(requests.size(), 3);
            EXPECT_EQ(requests[requests.size() - 2].target, "/models/notes.gguf");
            EXPECT_EQ(requests[requests.size() - 2].header("range"), range);
            EXPECT_EQ(requests.last().target, "/cdn/blob?signed=1");
        }
    }
}

TEST(NotesModel, HashIsTheFilesSha256InLowerCaseHex)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/f");
    QByteArray bytes(9 * 1024 * 1024 + 5, 'x'); // more than one 8 MiB read
    testfiles::writeFile(path, bytes);
    const auto digest = settle(NotesModel::hash(path));
    ASSERT_TRUE(digest.value);
    EXPECT_EQ(*digest.value, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(settle(NotesModel::hash(temp.path() + QStringLiteral("/absent"))).threw<FileFailure>());
}
