/*
 * Writes a small, repeatable meeting library to a folder, with fixed ids and times counted back
 * from sampleNow instead of the clock. Builder functions make each meeting in memory, and
 * writeSampleLibrary() adds silent audio to some of them and stores them through the repository.
 * The design review is saved in several stages to give it a history, whose file times are then set
 * by hand. Two further meetings are saved and then moved to the deleted ones. The order of these
 * steps matters, because each save takes the meeting as it stands at that moment.
 */
#include "SampleLibrary.h"

#include "audio/DurableWAV.h"
#include "library/MeetingRepository.h"
#include "notes/NoteGrounding.h"
#include "records/GeneratedNotes.h"
#include "records/Meeting.h"
#include "records/MeetingStatus.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cmath>
#include <algorithm>
#include <stdexcept>

namespace kolvi::gallery {

namespace {

constexpr double hour = 3600;
constexpr double day = 86400;

// Pads the number to twelve decimal digits, so 101 gives an id ending in 000000000101. The same
// number gives the same id on every run, so numbers must not be reused between records.
QUuid sampleId(int n)
{
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// `seconds` of 16 kHz mono 16-bit silence, through the recorder's own writer.
void writeSilence(const QString &path, double seconds)
{
    DurableWAV wav(path);
    const QByteArray second(static_cast<qsizetype>(DurableWAV::checkpointBytes), '\0');
    // Rounding to whole samples before doubling keeps the byte count even, so no 16-bit sample is
    // cut in half. For 272 seconds this is 4,352,000 samples, or 8,704,000 bytes.
    auto left = static_cast<qsizetype>(std::llround(seconds * 16000) * 2);
    // The last block is cut to what is left, after which the count drops to zero or below and the
    // loop ends. A length of zero appends nothing.
    for (; left > 0; left -= second.size())
        wav.append(QByteArrayView(second).first(std::min(left, second.size())));
    wav.close();
}

// The offset of 100 keeps turn ids apart from the meeting ids 1 to 6. The turn numbers 1 to 9, 21
// to 23, 41, 42, 50 and 60 become ids 101 to 160 without a clash.
TranscriptTurn turn(int n, double start, double end, const char *speaker, const QString &text)
{
    return TranscriptTurn(sampleId(100 + n), start, end, QString::fromLatin1(speaker), text);
}

Meeting designReview()
{
    Meeting meeting(QStringLiteral("Design review"));
    meeting.id = sampleId(1);
    meeting.createdAt = sampleNow.addingSeconds(-5 * hour);
    meeting.status = MeetingStatus::transcribed;
    meeting.turns = {
        turn(1, 2.4, 14.8, "Speaker 1",
             QStringLiteral("Thanks for joining. Today we pick the layout for the new onboarding screens and agree "
                            "who takes the copy.")),
        turn(2, 15.2, 31.0, "Speaker 2",
             QStringLiteral("I tested both layouts with five people last week. The single column was faster for "
                            "four of them.")),
        turn(3, 31.6, 44.1, "Speaker 3",
             QStringLiteral("Did anyone struggle with the permissions step? That is where we lost people before.")),
        turn(4, 44.9, 63.5, "Speaker 2",
             QStringLiteral("Two of them paused there. The new wording helped, but the button still sits below the "
                            "fold on small screens.")),
        turn(5, 64.0, 80.2, "Speaker 1",
             QStringLiteral("Then we go with the single column and move the button up. Marco, can you take the copy "
                            "by Friday?")),
        turn(6, 80.9, 92.3, "Speaker 2", QStringLiteral("Yes, I will have the copy ready by Friday.")),
        turn(7, 93.0, 118.7, "Speaker 3",
             QStringLiteral("I will check the small-screen layout on the test devices and report back on Monday.")),
        turn(8, 119.5, 140.0, "Speaker 1",
             QStringLiteral("Good. Let's keep the dark theme out of this round and revisit it in April.")),
        turn(9, 140.6, 151.2, "Speaker 2", QStringLiteral("Agreed, April works.")),
    };
    // Index 5 is the sixth turn. The correction sits beside the original text, and draftOf()
    // quotes the corrected wording for S6, so the two must be changed together.
    meeting.turns[5].editedText = QStringLiteral("Yes, I'll have the copy ready by Friday.");
    // Speaker 3 stays without a name here, which is why one action in draftOf() has the plain
    // speaker label as its owner.
    meeting.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Priya Raman")},
                                                  {QStringLiteral("Speaker 2"), QStringLiteral("Marco Bellini")}};
    meeting.attendees = QList<QString>{QStringLiteral("Priya Raman"), QStringLiteral("Marco Bellini"),
                                       QStringLiteral("Dana Okafor")};
    meeting.notes = QStringLiteral("Ask Dana for the test device list.\nBook the April review.");
    return meeting;
}

// Builds the notes by hand for the turns of designReview(). The number in each source label is the
// position of the quoted turn, so S2 quotes the second one. Every quote repeats a passage of that
// turn word for word, so editing, adding or reordering turns there means updating the labels and
// quotes here.
GeneratedNotes draftOf(const Meeting &meeting)
{
    const QList<NoteSource> sources = NoteGrounding::sources(meeting);
    // Owner and due date are left unset unless given; only the two action items pass them.
    auto item = [](NoteItem::Kind kind, const QString &text, const char *source, const QString &quote,
                   std::optional<QString> owner = std::nullopt, std::optional<QString> due = std::nullopt) {
        NoteItem note;
        note.kind = kind;
        note.text = text;
        note.owner = std::move(owner);
        note.due = std::move(due);
        note.evidence = {NoteEvidence{QString::fromLatin1(source), quote}};
        return note;
    };
    QList<NoteItem> items = {
        item(NoteItem::Kind::Summary, QStringLiteral("The single-column onboarding tested faster for four of five people."),
             "S2", QStringLiteral("The single column was faster for four of them.")),
        item(NoteItem::Kind::Summary, QStringLiteral("The permissions step still loses people on small screens."), "S4",
             QStringLiteral("the button still sits below the fold on small screens")),
        item(NoteItem::Kind::Decision, QStringLiteral("Go with the single column and move the button up."), "S5",
             QStringLiteral("Then we go with the single column and move the button up.")),
        item(NoteItem::Kind::Decision, QStringLiteral("Leave the dark theme for the April round."), "S8",
             QStringLiteral("Let's keep the dark theme out of this round and revisit it in April.")),
        item(NoteItem::Kind::Action, QStringLiteral("Write the onboarding copy."), "S6",
             QStringLiteral("I'll have the copy ready by Friday."), QStringLiteral("Marco Bellini"),
             QStringLiteral("Friday")),
        item(NoteItem::Kind::Action, QStringLiteral("Check the small-screen layout on the test devices."), "S7",
             QStringLiteral("I will check the small-screen layout on the test devices"), QStringLiteral("Speaker 3"),
             QStringLiteral("Monday")),
    };
    // The hash is taken from the same source list that is stored with the notes, so the two agree.
    GeneratedNotes notes(std::move(items), sources, NoteGrounding::hash(sources), QStringLiteral("kolvi-notes-3b"), 1);
    // One hour after the meeting's own creation time, which is five hours before the sample's
    // moment.
    notes.createdAt = sampleNow.addingSeconds(-4 * hour);
    return notes;
}

Meeting customerCall()
{
    Meeting meeting(QStringLiteral("Customer call \u2014 Northwind"));
    meeting.id = sampleId(2);
    meeting.createdAt = sampleNow.addingSeconds(-6.5 * hour);
    meeting.status = MeetingStatus::savedLive;
    meeting.turns = {
        turn(21, 1.0, 12.5, "Speaker 1",
             QStringLiteral("Thanks for making time. How has the rollout gone for your support team?")),
        turn(22, 13.0, 29.8, "Speaker 2",
             QStringLiteral("Mostly well. Search is the part people love; exports to our wiki still need a manual "
                            "step.")),
        turn(23, 30.2, 41.0, "Speaker 1",
             QStringLiteral("Good to hear. I'll send over the Markdown export settings that teams use for that.")),
    };
    return meeting;
}

Meeting failedTranscription()
{
    Meeting meeting(QStringLiteral("Meeting \u00B7 Mar 11, 2026 at 4:02\u202FPM"));
    meeting.id = sampleId(3);
    // This comes to 22 hours and 58 minutes before the sample's moment. The title spells out a
    // date and time as fixed text, so a change to this offset or to sampleNow has to be carried
    // over to it.
    meeting.createdAt = sampleNow.addingSeconds(-day + 1.0 * hour + 2 * 60);
    meeting.status = MeetingStatus::transcriptionNeedsAttention;
    return meeting;
}

Meeting weeklySync()
{
    Meeting meeting(QStringLiteral("Weekly sync"));
    meeting.id = sampleId(4);
    meeting.createdAt = sampleNow.addingSeconds(-3 * day - 5 * hour);
    meeting.status = MeetingStatus::importedGranola;
    // The bold tags are part of the text, so a view that interprets markup would show this content
    // differently from one that prints it as it is.
    meeting.importedContent = QStringLiteral("Agenda: release dates, hiring, <b>open questions</b>.\n"
                                             "- Release candidate moves to 24 March.\n- Two interviews next week.");
    meeting.turns = {
        turn(41, 0.5, 9.0, "Speaker 1", QStringLiteral("Quick one today: the release candidate moves to the 24th.")),
        turn(42, 9.6, 18.2, "Speaker 2", QStringLiteral("Fine by me. I have two interviews next week as well.")),
    };
    return meeting;
}

// A version's time is its file's modification time: the versions written
// now are dated `at` (those already dated before the sample's moment keep
// their date), so the history lists them in the order written, at the same
// times in every picture.
void pinNewVersions(const MeetingRepository &repository, const QUuid &meeting, Timestamp at)
{
    const QDir history(repository.directory(meeting) + QStringLiteral("/history"));
    const QDateTime pinned = QDateTime::fromMSecsSinceEpoch(qint64(at.unixSeconds() * 1000), QTimeZone::utc());
    for (const QFileInfo &file : history.entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
        // Freshly written files carry the real clock's time, which must be later than sampleNow
        // for them to be picked up. For the same reason `at` has to lie before sampleNow, or the
        // next call would date these files again.
        if (file.lastModified() < QDateTime::fromMSecsSinceEpoch(qint64(sampleNow.unixSeconds() * 1000)))
            continue;
        QFile version(file.filePath());
        // Qt sets a file time only on an open file, and opening for reading leaves the content
        // alone. A failure stops the whole build, since a wrong date would change the order of the
        // history.
        if (!version.open(QIODevice::ReadOnly) || !version.setFileTime(pinned, QFileDevice::FileModificationTime))
            throw std::runtime_error("a saved version of the sample library could not be dated");
    }
}

Meeting deletedMeeting(int n, const QString &title, double daysAgo)
{
    Meeting meeting(title);
    meeting.id = sampleId(n);
    // Creation lies two days before the deletion, so a meeting deleted 3 days ago was created 5
    // days ago.
    meeting.createdAt = sampleNow.addingSeconds(-daysAgo * day - 2 * day);
    meeting.status = MeetingStatus::transcribed;
    meeting.turns = {turn(n * 10, 0.0, 6.0, "Speaker 1", QStringLiteral("Let's start with the plan."))};
    return meeting;
}

} // namespace

void writeSampleLibrary(const QString &root)
{
    const MeetingRepository repository(root);
    // Creates the meeting's folder itself because the audio is written before the first save. It
    // must run before that save, so that the stored record names its file. The lengths passed
    // below all reach past the last turn, for example 96 seconds for turns that end at 41.
    const auto audio = [&repository](Meeting &meeting, const QString &name, double seconds) {
        QDir().mkpath(repository.directory(meeting.id));
        writeSilence(repository.directory(meeting.id) + u'/' + name, seconds);
        meeting.audioFilename = name;
    };

    // The design review's history: its first transcript, then the same
    // transcript before the speakers were named.
    Meeting review = designReview();
    audio(review, QStringLiteral("meeting.wav"), 272);
    // The earlier stages are copies with the same id, so they are saved as states of one meeting
    // and not as separate ones.
    Meeting first = review;
    first.speakerNames.reset();
    first.notes.clear();
    // Keeps turns 1 to 5, which leaves out the corrected sixth turn.
    first.turns = first.turns.mid(0, 5);
    repository.save(first);
    repository.archiveBeforeTranscription(first);
    // Has to run before the next version is archived: pinNewVersions() dates every file not yet
    // dated, so a single call at the end would give both versions the same time.
    pinNewVersions(repository, review.id, sampleNow.addingSeconds(-26 * hour));
    Meeting unnamed = review;
    unnamed.speakerNames.reset();
    repository.save(unnamed);
    repository.archiveBeforeTranscription(unnamed);
    pinNewVersions(repository, review.id, sampleNow.addingSeconds(-4.5 * hour));
    // The draft is made from the full review, with its names, notes and all nine turns, and only
    // this last save stores it as the current state.
    review.generatedNotes = draftOf(review);
    repository.save(review);

    Meeting call = customerCall();
    audio(call, QStringLiteral("microphone.wav"), 96);
    repository.save(call);

    // Saved without audio or turns; only the title, time and status are set.
    repository.save(failedTranscription());

    Meeting sync = weeklySync();
    audio(sync, QStringLiteral("imported.wav"), 312);
    repository.save(sync);

    for (const auto &[n, title, daysAgo] : {std::tuple{5, QStringLiteral("Old planning session"), 3.0},
                                          std::tuple{6, QStringLiteral("Test recording"), 12.0}}) {
        const Meeting meeting = deletedMeeting(n, title, daysAgo);
        repository.save(meeting);
        // The meeting is saved first so that there is a stored one to move. The deletion time is
        // passed in explicitly, 3 and 12 days before the sample's moment, and so does not depend
        // on the clock.
        repository.moveToDeleted(meeting.id, sampleNow.addingSeconds(-daysAgo * day));
    }
}

} // namespace kolvi::gallery
