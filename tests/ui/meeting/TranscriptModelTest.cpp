// The transcript panel's model on a library in a temporary folder: rows
// read from the store, naming speakers and correcting turns through it,
// playing from a turn, and the rows disabled while the store is busy.

#include "LibraryFixture.h"
#include "MeetingFixtures.h"
#include "WeeklyCallFixture.h"
#include "base/Uuid.h"
#include "meeting/TranscriptCorrection.h"
#include "meeting/TranscriptModel.h"
#include "playback/AudioPlayback.h"
#include "playback/FakePlaybackBackend.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;
using kolvi::testing::LibraryFixture;

namespace {

// Runs a TranscriptModel on a store over a temporary library, with a player on a fake backend.
// SetUp() takes the weekly call from its fixture and open() builds the store, the player and the
// model for it. A test that changes files on disk calls open() again so that the change is read.
// Actions go in through the model, and their effects are read from its roles, the backend's track
// or the repository, which shows what was really saved. id() gives the text id of a numbered turn.
QString id(int n)
{
    return uuidText(fixtures::fixedUuid(n));
}

class TranscriptModelTest : public kolvi::testing::WeeklyCallFixture {
protected:
    // Declared in the order they depend on each other, so the model is destroyed first and the
    // store last.
    std::unique_ptr<MeetingStore> store;
    std::unique_ptr<AudioPlayback> playback;
    std::unique_ptr<TranscriptModel> model;

    void SetUp() override
    {
        WeeklyCallFixture::SetUp();
        open();
    }

    void open()
    {
        // The model and the player go before the store is replaced, since the model points to both
        // of them.
        model.reset();
        playback.reset();
        store = library.openStore();
        playback = std::make_unique<AudioPlayback>(backend);
        playback->setTickInterval(std::chrono::hours(1)); // positions come from the seeks here
        playback->load(store->audioPath(*store->meeting(call.id)));
        model = std::make_unique<TranscriptModel>(store.get(), playback.get());
        model->setMeetingID(call.id);
    }

    QVariant at(int row, TranscriptModel::Role role) const { return model->data(model->index(row), role); }
    // One role of every row as text, from the top. Booleans come out as "true" and "false", which
    // is how EditedRole is compared.
    QStringList column(TranscriptModel::Role role) const
    {
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values.append(at(row, role).toString());
        return values;
    }
};

TEST_F(TranscriptModelTest, RowsShowTheNamedSpeakerTheStartAndTheCurrentText)
{
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(column(TranscriptModel::TurnIdRole), (QStringList{id(1), id(2), id(3)}));
    EXPECT_EQ(column(TranscriptModel::DisplayNameRole),
              (QStringList{QStringLiteral("Speaker 1"), QStringLiteral("Ada"), QStringLiteral("Speaker 1")}));
    // Starts are cut to whole seconds: 61.7 reads 01:01 and 125.0 reads 02:05.
    EXPECT_EQ(column(TranscriptModel::TimeTextRole),
              (QStringList{QStringLiteral("00:00"), QStringLiteral("01:01"), QStringLiteral("02:05")}));
    EXPECT_EQ(column(TranscriptModel::TextRole),
              (QStringList{QStringLiteral("hello there"), QStringLiteral("Hi!"), QStringLiteral("shall we start")}));
    EXPECT_EQ(column(TranscriptModel::EditedRole),
              (QStringList{QStringLiteral("false"), QStringLiteral("true"), QStringLiteral("false")}));
    EXPECT_TRUE(model->canPlay());
    EXPECT_TRUE(model->rowsEnabled());
    EXPECT_FALSE(model->empty());
    // The title uses the label, not the name "Ada" already given to it.
    EXPECT_EQ(model->namingTitle(id(2)), QStringLiteral("Name Speaker 2"));
}

TEST_F(TranscriptModelTest, NamingASpeakerRenamesEveryTurnOfTheLabelInPlaceAndSavesIt)
{
    QSignalSpy resets(model.get(), &TranscriptModel::modelReset);
    QSignalSpy changes(model.get(), &TranscriptModel::dataChanged);
    // The call names a turn, but the name belongs to that turn's label. Turn 3 is "Speaker 1", so
    // turn 1 changes with it, and the spaces and line break around the name are trimmed.
    model->nameSpeaker(id(3), QStringLiteral("  Grace \n"));
    EXPECT_EQ(column(TranscriptModel::DisplayNameRole),
              (QStringList{QStringLiteral("Grace"), QStringLiteral("Ada"), QStringLiteral("Grace")}));
    EXPECT_EQ(resets.size(), 0);
    QList<int> changedRows;
    // Takes the first row of each change signal. Rows 0 and 2 are reported separately, and row 1,
    // with another label, is not touched.
    for (const auto &change : changes)
        changedRows.append(change.at(0).value<QModelIndex>().row());
    EXPECT_EQ(changedRows, (QList<int>{0, 2}));
    // Loaded again from disk, so this proves the save and not only the store's memory.
    EXPECT_EQ(library.repository().load().first().speakerName(QStringLiteral("Speaker 1")), QStringLiteral("Grace"));

    // Only spaces: the naming is removed and the label shows again.
    model->nameSpeaker(id(1), QStringLiteral("   "));
    EXPECT_EQ(at(0, TranscriptModel::DisplayNameRole).toString(), QStringLiteral("Speaker 1"));
    EXPECT_EQ(at(2, TranscriptModel::DisplayNameRole).toString(), QStringLiteral("Speaker 1"));
}

TEST_F(TranscriptModelTest, SuggestionsLeaveOutNamesGivenToOtherSpeakers)
{
    EXPECT_EQ(model->suggestions(id(1)), (QStringList{QStringLiteral("You"), QStringLiteral("Grace")}));
    EXPECT_EQ(model->suggestions(id(2)), (QStringList{QStringLiteral("You"), QStringLiteral("Grace")}));
    model->nameSpeaker(id(1), QStringLiteral("You"));
    // "You" is now missing from both lists: for turn 1 it is the speaker's current name, for turn
    // 2 it is taken by another speaker.
    EXPECT_EQ(model->suggestions(id(1)), (QStringList{QStringLiteral("Grace")}));
    EXPECT_EQ(model->suggestions(id(2)), (QStringList{QStringLiteral("Grace")}));
}

// The steps of one edit, applied in the order useOriginal, typed, save. With typed empty of a
// value the editor's text is left alone, whereas an empty string replaces it with nothing.
struct CorrectionCase {
    const char *name;
    int turn;                     // 1: uncorrected "hello there"; 2: corrected "hi" -> "Hi!"
    bool useOriginal;
    std::optional<QString> typed; // replaces the editor's text
    bool save;
    QString shown;                // the row's text afterwards
    bool edited;
};

class TranscriptCorrectionCases : public TranscriptModelTest, public ::testing::WithParamInterface<CorrectionCase> {};

TEST_P(TranscriptCorrectionCases, TheStoreKeepsTheOriginalBesideTheCorrection)
{
    const CorrectionCase &c = GetParam();
    // Turns are numbered from 1, rows from 0.
    const int row = c.turn - 1;
    // The caller owns the editor that correction() returns.
    std::unique_ptr<TranscriptCorrection> editor(model->correction(id(c.turn)));
    ASSERT_TRUE(editor);
    QSignalSpy saved(editor.get(), &TranscriptCorrection::saved);
    if (c.useOriginal)
        editor->useOriginal();
    if (c.typed)
        editor->setText(*c.typed);
    if (c.save)
        editor->save();
    // Saving signals once even when the text is unchanged; leaving without saving signals nothing.
    EXPECT_EQ(saved.size(), c.save ? 1 : 0);
    EXPECT_EQ(at(row, TranscriptModel::TextRole).toString(), c.shown);
    EXPECT_EQ(at(row, TranscriptModel::EditedRole).toBool(), c.edited);
    // The recognised text is never replaced, on disk either.
    const Meeting stored = library.repository().load().first();
    EXPECT_EQ(stored.turns.at(row).originalText, c.turn == 1 ? QStringLiteral("hello there") : QStringLiteral("hi"));
    // text() is the correction if there is one and otherwise the original, so disk and row must
    // agree.
    EXPECT_EQ(stored.turns.at(row).text(), c.shown);
}

// Whether a turn counts as edited depends on an exact comparison with the recognised text: "Hello
// there" differs from "hello there" by case alone and is a correction, as is an empty text. Saving
// "hi" over "Hi!" matches the original again, so the correction disappears.
INSTANTIATE_TEST_SUITE_P(
    Edits, TranscriptCorrectionCases,
    ::testing::Values(
        CorrectionCase{"savedUnchangedStaysUncorrected", 1, false, {}, true, QStringLiteral("hello there"), false},
        CorrectionCase{"emptyIsACorrection", 1, false, QString(), true, QString(), true},
        CorrectionCase{"caseOnlyIsACorrection", 1, false, QStringLiteral("Hello there"), true,
                       QStringLiteral("Hello there"), true},
        CorrectionCase{"spacesAreKept", 1, false, QStringLiteral(" hello there "), true,
                       QStringLiteral(" hello there "), true},
        CorrectionCase{"useOriginalThenSaveRemovesTheCorrection", 2, true, {}, true, QStringLiteral("hi"), false},
        CorrectionCase{"useOriginalThenCancelKeepsIt", 2, true, {}, false, QStringLiteral("Hi!"), true},
        CorrectionCase{"typedThenCancelKeepsIt", 2, false, QStringLiteral("Hey"), false, QStringLiteral("Hi!"),
                       true}),
    [](const auto &test) { return std::string(test.param.name); });

TEST_F(TranscriptModelTest, TheEditorOfACorrectedTurnStartsFromTheCorrection)
{
    std::unique_ptr<TranscriptCorrection> editor(model->correction(id(2)));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Hi!"));
    EXPECT_EQ(editor->originalText(), QStringLiteral("hi"));
    // The subtitle shows the given name, not the label, and the start of the turn.
    EXPECT_EQ(editor->subtitle(), QStringLiteral("Ada \u00B7 01:01"));
}

TEST_F(TranscriptModelTest, PlayingATurnStartsThereAndAnotherTurnJumpsWithoutPausing)
{
    QSignalSpy playing(playback.get(), &AudioPlayback::playingChanged);
    model->playTurn(id(2));
    EXPECT_TRUE(playback->playing());
    // Playback starts at the exact 61.7 seconds, not at the 01:01 shown on the row.
    EXPECT_EQ(backend->track()->time, 61.7);
    model->playTurn(id(3));
    EXPECT_TRUE(playback->playing());
    EXPECT_EQ(backend->track()->time, 125.0);
    // Only the first start is signalled. A pause and restart on the way to turn 3 would have added
    // two more.
    EXPECT_EQ(playing.size(), 1);
}

TEST_F(TranscriptModelTest, ATurnAfterTheEndOfTheAudioPlaysFromTheStart)
{
    Meeting m = *store->meeting(call.id);
    m.turns.append(LibraryFixture::turn(4, 400.0, QStringLiteral("Speaker 2"), QStringLiteral("late")));
    // Written behind the open store's back, so open() has to follow before the model knows turn 4.
    library.repository().save(m);
    open();
    model->playTurn(id(4));
    EXPECT_TRUE(playback->playing());
    // A start of 400 seconds lies past the end of the audio, so playing begins at 0 and not at the
    // last moment of the file.
    EXPECT_EQ(backend->track()->time, 0);
}

TEST_F(TranscriptModelTest, WithoutTheAudioFileNoTurnPlays)
{
    QFile::remove(audio);
    // Reopening makes the player load the meeting again, this time without its file.
    open();
    EXPECT_FALSE(model->canPlay());
    model->playTurn(id(1));
    EXPECT_FALSE(playback->playing());
}

TEST_F(TranscriptModelTest, WhileThePlayerIsHeldNoTurnPlays)
{
    QSignalSpy playable(model.get(), &TranscriptModel::canPlayChanged);
    playback->setHeld(true);
    EXPECT_FALSE(model->canPlay());
    // The call is made although canPlay() is false: playTurn() has to refuse by itself and not
    // rely on a disabled button.
    model->playTurn(id(2));
    EXPECT_FALSE(playback->playing());
    playback->setHeld(false);
    EXPECT_TRUE(model->canPlay());
    EXPECT_EQ(playable.size(), 2);
}

TEST_F(TranscriptModelTest, WhileTheStoreIsBusyRowsAreDisabledAndTheirActionsDoNothing)
{
    QSignalSpy enabled(model.get(), &TranscriptModel::rowsEnabledChanged);
    store->setBusy(true);
    EXPECT_FALSE(model->rowsEnabled());
    model->playTurn(id(1));
    model->nameSpeaker(id(1), QStringLiteral("Grace"));
    // No editor is handed out while the store is busy, so callers must expect null.
    EXPECT_EQ(model->correction(id(1)), nullptr);
    EXPECT_FALSE(playback->playing());
    EXPECT_EQ(at(0, TranscriptModel::DisplayNameRole).toString(), QStringLiteral("Speaker 1"));

    store->setBusy(false);
    EXPECT_TRUE(model->rowsEnabled());
    EXPECT_EQ(enabled.size(), 2);
    // The same call that was ignored above now works, so it was the busy state that held it back.
    model->nameSpeaker(id(1), QStringLiteral("Grace"));
    EXPECT_EQ(at(0, TranscriptModel::DisplayNameRole).toString(), QStringLiteral("Grace"));
}

TEST_F(TranscriptModelTest, RestoringAVersionWithOtherTurnsResetsTheRows)
{
    Meeting older = call;
    // A different number of turns with other ids, so the old rows cannot simply be updated in
    // place as they are when a speaker is named.
    older.turns = {LibraryFixture::turn(7, 3.0, QStringLiteral("Unassigned"), QStringLiteral("first take"))};
    // Added before open(), and the assertion on the history's size guards the first() below.
    library.addVersion(older);
    open();
    const MeetingHistory history = library.repository().history(call.id);
    ASSERT_EQ(history.entries.size(), 1);
    QSignalSpy resets(model.get(), &TranscriptModel::modelReset);
    // Of the three options only the first is on, and that is enough to bring back the older turns.
    store->restoreHistory(history.entries.first(), MeetingRestoreOptions(true, false, false),
                          *store->meeting(call.id));
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(column(TranscriptModel::TextRole), QStringList{QStringLiteral("first take")});
}

// An imported text that is absent and one that is empty are separate cases: only the absent one
// leaves hasImported false.
struct ContentCase {
    const char *name;
    bool turns;
    std::optional<QString> imported;
    int rows;
    bool hasImported;
    bool empty;
};

class TranscriptPanelContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(TranscriptPanelContent, TurnsImportedTextOrTheEmptyText)
{
    const ContentCase &c = GetParam();
    // Each case builds its own library, since the weekly call's turns would get in the way.
    LibraryFixture library;
    Meeting m(QStringLiteral("Imported"));
    if (c.turns)
        m.turns = {LibraryFixture::turn(1, 0, QStringLiteral("Speaker 1"), QStringLiteral("words"))};
    m.importedContent = c.imported;
    m = library.add(m);
    const auto store = library.openStore();
    // The backend knows no files and nothing is loaded, so no case can play.
    AudioPlayback playback(std::make_shared<FakePlaybackBackend>());
    TranscriptModel model(store.get(), &playback);
    EXPECT_TRUE(model.empty()); // no meeting yet
    model.setMeetingID(m.id);
    EXPECT_EQ(model.rowCount(), c.rows);
    EXPECT_EQ(model.hasImportedContent(), c.hasImported);
    // An absent text also reads as an empty string here, so only hasImportedContent() tells the
    // two apart.
    EXPECT_EQ(model.importedContent(), c.imported.value_or(QString()));
    EXPECT_EQ(model.empty(), c.empty);
    EXPECT_FALSE(model.canPlay());
}

// The panel is empty only without turns and without an imported text. "importedEmpty" therefore
// has no rows but is not empty, and markup in an imported text comes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Meetings, TranscriptPanelContent,
    ::testing::Values(ContentCase{"turnsAndImported", true, QStringLiteral("<b>notes</b>"), 1, true, false},
                      ContentCase{"importedOnly", false, QStringLiteral("notes"), 0, true, false},
                      ContentCase{"importedEmpty", false, QString(), 0, true, false},
                      ContentCase{"turnsOnly", true, std::nullopt, 1, false, false},
                      ContentCase{"nothing", false, std::nullopt, 0, false, true}),
    [](const auto &test) { return std::string(test.param.name); });

TEST_F(TranscriptModelTest, ADeletedMeetingEmptiesThePanel)
{
    QSignalSpy emptied(model.get(), &TranscriptModel::emptyChanged);
    // The returned ids are those really deleted, so the checks below start from a deletion that
    // took place.
    ASSERT_EQ(store->deleteMeetings({call.id}, nullptr), QList<QUuid>{call.id});
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(model->empty());
    EXPECT_FALSE(model->canPlay());
    // The rows, the empty state and canPlay all change, yet the empty state is signalled just
    // once.
    EXPECT_EQ(emptied.size(), 1);
}

} // namespace
