// The notes model's digest check and download.
//
// BM_HashFile hashes a file of --hash-megabytes (default 1024, 1 GiB) with
// SHA-256 in the 8 MiB reads the download's check uses; BM_Download fetches
// a --megabytes file (default 200) from a loopback HTTP server and checks and
// installs it like the real download. Each reports bytes per second and the
// peak resident memory during the benchmark (the process's peak is reset
// before it), which must stay flat whatever the file's size. The files live
// in --dir (default: the temporary folder), so the disk can be chosen.
//
//   bench_notes_model [--megabytes=N] [--hash-megabytes=N] [--dir=F] [benchmark flags]

#include "BenchmarkSupport.h"
#include "engines/NotesModel.h"
#include "engines/NotesModelDownload.h"

#include "FakePortListeners.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace kolvi;

namespace {

int downloadMegabytes = 200;
int hashMegabytes = 1024;
QString scratchFolder;

// Empties the process's peak resident memory, so that the next reading
// is the peak of what follows.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A file of `megabytes` of varied bytes, written in 8 MiB pieces.
bool writeFile(const QString &path, int megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray piece(8 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / 4);
    qint64 left = qint64(megabytes) * 1000 * 1000;
    while (left > 0) {
        const qint64 count = std::min<qint64>(left, piece.size());
        if (file.write(piece.constData(), count) != count)
            return false;
        left -= count;
    }
    return true;
}

// A loopback HTTP server that answers every request with one file, sent
// from the disk with sendfile(2) so that it holds none of it in memory.
class FileServer {
public:
    explicit FileServer(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~FileServer()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stopping) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t count = ::read(client, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                request.append(buffer, count);
            }
            const int file = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
            const off_t size = ::lseek(file, 0, SEEK_END);
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(qint64(size))
                                    + "\r\nETag: \"bench\"\r\nConnection: close\r\n\r\n";
            if (::write(client, head.constData(), std::size_t(head.size())) == head.size()) {
                off_t offset = 0;
                while (offset < size && ::sendfile(client, file, &offset, std::size_t(size - offset)) > 0) {
                }
            }
            ::close(file);
            ::close(client);
        }
    }

    QByteArray m_path;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

void BM_HashFile(benchmark::State &state)
{
    QTemporaryDir temp(bench::scratchTemplate(scratchFolder));
    const QString path = temp.path() + QStringLiteral("/model.gguf");
    if (!temp.isValid() || !writeFile(path, hashMegabytes)) {
        state.SkipWithError("cannot write the file to hash");
        return;
    }
    resetPeakMemory();
    const double before = bench::peakResidentMegabytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(NotesModel::hashNow(path));
    state.SetBytesProcessed(state.iterations() * qint64(hashMegabytes) * 1000 * 1000);
    state.counters["peak_MB"] = bench::peakResidentMegabytes();
    state.counters["peak_growth_MB"] = bench::peakResidentMegabytes() - before;
}

QCoro::Task<bool> download(NotesModelDownload *run)
{
    try {
        co_await run->run();
        co_return true;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "download failed: %s\n", error.what());
        co_return false;
    }
}

void BM_Download(benchmark::State &state)
{
    QTemporaryDir temp(bench::scratchTemplate(scratchFolder));
    const QString served = temp.path() + QStringLiteral("/served.gguf");
    if (!temp.isValid() || !writeFile(served, downloadMegabytes)) {
        state.SkipWithError("cannot write the file to serve");
        return;
    }
    FileServer server(served);
    NotesModelDownload::Options options;
    options.source.url = QUrl(QStringLiteral("http://127.0.0.1:%1/model.gguf").arg(server.port()));
    options.source.sha256 = NotesModel::hashNow(served);
    options.source.bytes = qint64(downloadMegabytes) * 1000 * 1000;
    options.source.file = temp.path() + QStringLiteral("/installed/model.gguf");
    options.capacity = [](const QString &) { return std::optional<qint64>(); };
    options.listeners = std::make_shared<FakePortListeners>();
    resetPeakMemory();
    const double before = bench::peakResidentMegabytes();
    for (auto _ : state) {
        NotesModelDownload run(options);
        if (!QCoro::waitFor(download(&run))) {
            state.SkipWithError("the download failed");
            return;
        }
        state.PauseTiming();
        QFile::remove(options.source.file);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * options.source.bytes);
    state.counters["peak_MB"] = bench::peakResidentMegabytes();
    state.counters["peak_growth_MB"] = bench::peakResidentMegabytes() - before;
}

BENCHMARK(BM_HashFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv, [](const char *arg) {
        return bench::takeIntFlag(arg, "--megabytes", downloadMegabytes)
               || bench::takeIntFlag(arg, "--hash-megabytes", hashMegabytes)
               || bench::takeTextFlag(arg, "--dir", scratchFolder);
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
