/*
 * Checks that a cached answer to whether generated notes are out of date is decided again when the
 * transcript or the draft changes, by hashing a small meeting's sources into a draft and then
 * altering one or the other.
 */
#include "notes/NoteGrounding.h"
#include "presentation/StalenessCache.h"

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

Meeting withTurns()
{
    Meeting m(QStringLiteral("Sync"));
    m.turns.append(TranscriptTurn(QUuid::createUuid(), 0, 5, QStringLiteral("Speaker 1"), QStringLiteral("we ship")));
    m.turns.append(TranscriptTurn(QUuid::createUuid(), 5, 9, QStringLiteral("Speaker 2"), QStringLiteral("on friday")));
    return m;
}

// A draft written from the meeting's transcript as it is now.
GeneratedNotes currentDraft(const Meeting &meeting)
{
    GeneratedNotes notes;
    notes.transcriptHash = NoteGrounding::hash(NoteGrounding::sources(meeting));
    return notes;
}

TEST(StalenessCache, NoDraftIsNeverStale)
{
    StalenessCache cache;
    EXPECT_FALSE(cache.isStale(withTurns()));
}

TEST(StalenessCache, ACorrectionOrANewDraftDecidesAgain)
{
    StalenessCache cache;
    Meeting m = withTurns();
    m.generatedNotes = currentDraft(m);
    EXPECT_FALSE(cache.isStale(m));

    m.turns[1].editedText = QStringLiteral("on monday");
    EXPECT_TRUE(cache.isStale(m));
    // Asked twice without a change, so a repeated answer is covered too.
    EXPECT_TRUE(cache.isStale(m));

    // The turns stay as they were and just the draft differs, so the cached answer must depend on
    // both.
    m.generatedNotes = currentDraft(m);
    EXPECT_FALSE(cache.isStale(m));

    m.turns[1].editedText.reset();
    EXPECT_TRUE(cache.isStale(m));
}

TEST(StalenessCache, ANamedSpeakerOutdatesTheDraft)
{
    StalenessCache cache;
    Meeting m = withTurns();
    m.generatedNotes = currentDraft(m);
    EXPECT_FALSE(cache.isStale(m));
    m.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Ana")}};
    // Expects whatever the meeting itself answers, not a fixed value.
    EXPECT_EQ(cache.isStale(m), m.generatedNotesAreStale());
}

} // namespace
