#pragma once

#include "engines/NotesModel.h"

#include "PortListeners.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace kolvi {

// One download of the notes model: checks the space, fetches the file into a
// partial file beside its destination, checks its SHA-256 digest and only
// then renames it over the destination, so a failed or damaged download
// never touches the installed file.
//
// A transfer that breaks off leaves the partial file and "download.resume",
// a small record of its own (the address, the partial file's name, the
// server's validator and the bytes known to be on disk), which is kept up to
// date while the transfer runs, so that even quitting the application loses
// little. The next run asks only for the rest (Range with If-Range) and takes
// a 206 answer only when it starts exactly there; a 200 starts again from
// zero. Redirects of the hub to its content servers are followed, at most
// maxRedirects of them and only to https addresses (or, for a loopback
// address, to loopback), with the Range kept. TLS certificates are verified.
// Memory stays flat whatever the file's size: the answer is read in bounded
// pieces and written out as it comes.
//
// Lives on the main thread; its progress is reported there.
class NotesModelDownload : public QObject {
    Q_OBJECT

public:
    // Told the bytes of the file on disk so far (the resumed part included),
    // never fewer than before in one transfer.
    using Progress = std::function<void(qint64 bytes)>;

    struct Options {
        NotesModel::Source source;
        Progress progress;
        NotesModel::Capacity capacity = NotesModel::availableCapacity;
        std::shared_ptr<const PortListeners> listeners = systemPortListeners();
        std::chrono::milliseconds stallLimit{std::chrono::minutes(1)}; // no byte for that long ends the transfer
        int maxRedirects = 10;
        qint64 recordInterval = 64 * 1024 * 1024; // bytes between updates of the resume record
    };

    explicit NotesModelDownload(Options options, QObject *parent = nullptr);
    ~NotesModelDownload() override;

    // Returns once the verified file is in place. Throws NotesModel::Failure
    // (no space, a refused answer, a damaged file), FileFailure, or a plain
    // Failure for a transfer that broke off.
    QCoro::Task<> run();

    QString resumeFile() const;  // "download.resume" beside the destination
    QString partialFile() const; // the destination + ".partial": the transfer writes here
    QString stagingFile() const; // the destination + ".download": the whole file while it is checked

private:
    struct Resume {
        qint64 offset = 0;
        QByteArray validator;
    };
    struct Hop;

    Resume readResume() const;
    void writeResume(qint64 bytes, const QByteArray &validator) const;
    void removeResume() const;
    QCoro::Task<qint64> transfer(Resume resume);
    QCoro::Task<> fetch(std::shared_ptr<Hop> hop);
    void decide(Hop &hop, QNetworkReply *reply);
    void take(Hop &hop, QNetworkReply *reply);
    static bool redirectAllowed(const QUrl &from, const QUrl &to);

    Options m_options;
    QNetworkAccessManager *m_network;
    QByteArray m_buffer; // one piece of the answer on its way to the disk
};

} // namespace kolvi
