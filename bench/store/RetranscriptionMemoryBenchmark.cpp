// Peak memory of transcribing a long meeting again: a meeting with a
// two-hour recording (about 230 MB) is re-transcribed through the store
// against an engine on this machine that reads and discards the upload. The
// upload streams from the disk, so the peak grows by far less than the file.
//
// In a build with AddressSanitizer, run it with
// ASAN_OPTIONS=quarantine_size_mb=0: freed memory is otherwise held in the
// sanitizer's quarantine (up to 256 MB) and shows as heap.

#include "BenchmarkSupport.h"
#include "WavFixtures.h"

#include "store/MeetingStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>

using namespace kolvi;

namespace {

int minutes = 120;
QString where;

// Answers every upload with an empty transcript once the whole body came,
// keeping none of it. Lives on a thread of its own.
class DiscardingEngine : public QObject {
public:
    quint16 start()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                take(socket);
        });
        return m_server->serverPort();
    }

private:
    void take(QTcpSocket *socket)
    {
        socket->setReadBufferSize(1 << 16);
        auto head = std::make_shared<QByteArray>();
        auto remaining = std::make_shared<qint64>(-1);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, head, remaining] {
            if (*remaining < 0) {
                head->append(socket->readAll());
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                qint64 length = 0;
                for (const QByteArray &line : head->left(end).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                *remaining = length - (head->size() - end - 4);
                head->clear();
            } else {
                *remaining -= socket->skip(socket->bytesAvailable());
            }
            if (*remaining <= 0) {
                const QByteArray body = R"({"text":"done"})";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer *m_server = nullptr;
};

// The anonymous (heap) part of the resident memory now, in MB: file pages
// mapped for reading count in the peak but are not a copy the process holds.
double residentAnonymousMegabytes()
{
    return bench::statusMegabytes("RssAnon:");
}

bool writeRecording(const QString &path)
{
    const qint64 samples = qint64(minutes) * 60 * 16000;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(fixtures::wavHeader(quint32(samples * 2)));
    const QByteArray second(32000, '\x11');
    for (qint64 s = 0; s < samples / 16000; ++s)
        file.write(second);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv, [&](const char *arg) {
        return bench::takeTextFlag(arg, "--dir", where) || bench::takeIntFlag(arg, "--minutes", minutes);
    });

    QThread engineThread;
    DiscardingEngine engine;
    engine.moveToThread(&engineThread);
    engineThread.start();
    quint16 port = 0;
    QMetaObject::invokeMethod(&engine, [&] { port = engine.start(); }, Qt::BlockingQueuedConnection);

    QTemporaryDir temp(bench::scratchTemplate(where));
    const QString library = temp.filePath(QStringLiteral("library"));
    Meeting meeting(QStringLiteral("Long meeting"));
    meeting.audioFilename = QStringLiteral("meeting.wav");
    const MeetingRepository repository(library);
    repository.save(meeting);
    if (!writeRecording(repository.directory(meeting.id) + QStringLiteral("/meeting.wav")))
        return 1;
    MeetingStore::Options options;
    options.storageRoot = library;
    options.speechBaseURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    MeetingStore store(std::move(options));

    const double before = bench::peakResidentMegabytes();
    const double anonymousBefore = residentAnonymousMegabytes();
    double anonymousPeak = anonymousBefore;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { anonymousPeak = std::max(anonymousPeak, residentAnonymousMegabytes()); });
    sampler.start(20);
    const double cpu = bench::processCpuSeconds();
    QCoro::waitFor(store.retryTranscription(meeting.id));
    sampler.stop();
    const double after = bench::peakResidentMegabytes();
    const Meeting *done = store.meeting(meeting.id);
    std::printf("re-transcription of %d minutes (%.0f MB): status \"%s\", peak memory %.1f MB before, %.1f MB after "
                "(+%.1f MB), %.2f s CPU\n",
                minutes, double(minutes) * 60 * 32000 / 1e6, done ? qPrintable(done->status) : "gone", before, after,
                after - before, bench::processCpuSeconds() - cpu);
    std::printf("heap (anonymous) memory: %.1f MB before, at most %.1f MB during the upload (+%.1f MB)\n",
                anonymousBefore, anonymousPeak, anonymousPeak - anonymousBefore);

    QMetaObject::invokeMethod(&engine, [&] { engine.moveToThread(app.thread()); }, Qt::BlockingQueuedConnection);
    engineThread.quit();
    engineThread.wait();
    return done && done->status == QStringLiteral("Transcribed") ? 0 : 1;
}
