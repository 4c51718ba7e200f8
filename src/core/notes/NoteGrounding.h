#pragma once

#include "notes/NoteSource.h"
#include "records/NoteItem.h"

#include <QHash>
#include <QList>
#include <QString>

namespace kolvi {

struct Meeting;

// The rules that tie generated notes to the transcript: numbered transcript
// sources, their fingerprint (the transcript hash that tells when a draft is
// outdated), request-sized chunks, and the cleaning, quote repair and checks
// of what the notes model answers. Pure functions: no state, no files, safe
// from any thread.
namespace NoteGrounding {

// The most UTF-8 bytes of transcript one source holds (a single user-perceived
// character longer than that stands alone).
inline constexpr qsizetype maximumSourceBytes = 1800;

// Owner and due texts that mean "nobody said": compared normalized and in
// lower case.
inline constexpr const char16_t *placeholderAssignments[] = {
    u"not specified",
    u"not stated",
    u"unknown",
    u"unassigned",
    u"unspecified",
    u"none",
    u"n/a",
    u"null",
};

// The text split at every white space character (line breaks included),
// empty parts dropped, the parts joined by single spaces. Normalizing a
// normalized text changes nothing.
QString normalized(const QString &text);

// The meeting's turns in stored order as numbered sources S1, S2, ...: each
// turn's text (its correction when there is one) cut at character
// boundaries into pieces of at most maximumSourceBytes UTF-8 bytes, kept as
// it stands (not trimmed). Blank turns give no source. Every piece carries
// its turn's id and times and the speaker's display name.
QList<NoteSource> sources(const Meeting &meeting);

// The transcript hash: SHA-256 of the compact JSON array of the sources
// (sorted keys), as 64 lower-case hexadecimal digits. Throws EncodingFailure
// when a time is not a finite number.
QString hash(const QList<NoteSource> &sources);

// Consecutive sources grouped greedily so that each chunk's compact JSON
// encoding stays within `limit` bytes. A new chunk repeats the previous
// chunk's last source when that one and the next still fit together; a
// source that alone exceeds the limit forms a chunk of its own. Throws
// NotesFailure::emptyTranscript for an empty list.
QList<QList<NoteSource>> chunks(const QList<NoteSource> &sources, qsizetype limit);

// The items with owners and due dates that are placeholders ("unknown",
// " N/A ", ...) removed; every other value is kept exactly as it came.
QList<NoteItem> normalizeMissingAssignments(QList<NoteItem> items);

// The item with each quote cleaned (a leading "S3:" label and surrounding
// quotation marks dropped, white space collapsed) and, when the cited source
// does not hold it, looked for in runs of up to `maxRun` consecutive
// sources of one speaker that start within `reach` positions of the cited
// one; a quote found across a run becomes one quote per source of the run.
// A quote found nowhere is kept exactly as it was, for validate() to refuse.
// Never fails.
NoteItem repairEvidence(const NoteItem &item, const QList<NoteSource> &sources, int reach, int maxRun);

// Checks every item against the sources, in order, and throws for the first
// that fails: NotesFailure::invalidEvidence when its text or its quotes are
// missing or a quote is not found in its source; unsupportedAssignment when
// a summary or decision has an owner or date, or an action's owner or date
// is not supported by its quotes.
void validate(const QList<NoteItem> &items, const QList<NoteSource> &sources);

// Whether `phrase` (normalized) occurs in `text` (normalized) as a whole
// phrase, ignoring case: no letter or number may touch it on either side, so
// "Ana" is found in "ask ana, please" but not in "banana". A phrase that is
// empty once normalized is never found.
bool containsPhrase(const QString &text, const QString &phrase);

// Sources looked up by id: the first source whose id is equal text.
class SourceIndex {
public:
    explicit SourceIndex(const QList<NoteSource> &sources);

    // The position of that source in the list, or -1.
    qsizetype indexOf(const QString &id) const;

private:
    QHash<QString, qsizetype> m_positions;
};

} // namespace NoteGrounding
} // namespace kolvi
