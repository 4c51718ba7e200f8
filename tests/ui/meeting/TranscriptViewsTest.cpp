// The transcript panel, its turn rows, the naming popover, the correction
// editor and the player bar on the offscreen platform, over a store on a
// library in a temporary folder: what they show, what is enabled, and what a
// click or a key does to the store and the player.

#include "QuickClicks.h"
#include "FixedAppearanceSource.h"
#include "LibraryFixture.h"
#include "MeetingFixtures.h"
#include "QmlModules.h"
#include "WeeklyCallFixture.h"
#include "Theme.h"
#include "base/Uuid.h"
#include "playback/AudioPlayback.h"
#include "playback/FakePlaybackBackend.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kolvi;
using kolvi::testing::clickItem;
using kolvi::testing::LibraryFixture;

namespace {

// The test window. The panel is 380 wide against the right edge of 1000, so it starts at x = 620
// and everything left of that is free for clicks outside it. The bar takes no height while hidden,
// which lets the panel reach down to the bottom edge. The three properties at the top are filled
// from show().
const char *const window = R"(
import QtQuick
import Kolvi.Meeting

Window {
    id: win
    property var store
    property var playback
    property string meetingId
    width: 1000
    height: 700
    visible: true
    TranscriptPanel {
        objectName: "panel"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.top
        width: 380
        store: win.store
        playback: win.playback
        meetingId: win.meetingId
    }
    PlayerBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? implicitHeight : 0
        playback: win.playback
    }
}
)";

// Tests prepare the library and the fake backend first, then call show(), then act through
// click(), key() and type() and look at both the items and the store. The tests lean on these
// facts of the fixture's meeting: three turns, the first and third by Speaker 1, the second by
// Speaker 2, who is named Ada. Turn 2 starts at 61.7 s and is corrected, turn 3 starts at 125 s,
// and the audio lasts 150 s.
class TranscriptViewsTest : public kolvi::testing::WeeklyCallFixture {
protected:
    std::unique_ptr<MeetingStore> store;
    std::unique_ptr<AudioPlayback> playback;
    FixedAppearanceSource appearance{false};
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Owned by the engine, so it is valid only from show() until TearDown().
    QQuickWindow *root = nullptr;

    void TearDown() override
    {
        // The QML objects were given plain pointers to the store, the player and the appearance,
        // so they must go while those three still exist.
        engine.reset();
    }

    // Opens the store and shows the window over `meeting` (none: no meeting),
    // the player loaded with `file` (none: the meeting's audio).
    void show(std::optional<QUuid> meeting, std::optional<std::optional<QString>> file = std::nullopt)
    {
        // The store is opened here and not in a set-up step, so that a test can still change the
        // library on disk beforehand and have the store see it.
        store = library.openStore();
        playback = std::make_unique<AudioPlayback>(backend);
        // An hour never passes within a test, so no tick moves the position between an action and
        // the check that follows it.
        playback->setTickInterval(std::chrono::hours(1));
        // The two layers of optional tell three wishes apart: an absent outer value takes the
        // meeting's own audio, an outer value holding nothing loads the player with no file, and
        // an outer value holding a path loads that path. Passing std::optional<QString>() means
        // the second.
        if (file)
            playback->load(*file);
        else if (meeting)
            playback->load(store->audioPath(*store->meeting(*meeting)));
        engine = std::make_unique<QQmlApplicationEngine>();
        useQmlModules(*engine);
        // Has to come before the QML is loaded, so that the first bindings already see the fixed
        // appearance and not that of the machine running the tests.
        Theme::useAppearance(*engine, &appearance);
        // Set as initial properties, so they are in place before the first bindings run. Without a
        // meeting the id is an empty text.
        engine->setInitialProperties({{QStringLiteral("store"), QVariant::fromValue(store.get())},
                                      {QStringLiteral("playback"), QVariant::fromValue(playback.get())},
                                      {QStringLiteral("meetingId"), meeting ? uuidText(*meeting) : QString()}});
        engine->loadData(window);
        // An error in the QML text or in one of its modules shows up here, as a load that leaves
        // no root object.
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        root = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        ASSERT_TRUE(root);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
        // Exposure alone does not promise that the rows are created and laid out, so the event
        // loop gets a little more time.
        QTest::qWait(20);
    }

    // Every object named `name` in the window: list delegates have no object
    // parent, so the walk follows the item tree as well as the object tree.
    QList<QObject *> named(const QString &name) const
    {
        QList<QObject *> found;
        // Many items can be reached through both trees. Without this set they would be reported
        // twice, which would shift every index and count.
        QSet<QObject *> seen;
        std::function<void(QObject *)> visit = [&](QObject *o) {
            if (!o || seen.contains(o))
                return;
            seen.insert(o);
            if (o->objectName() == name)
                found.append(o);
            for (QObject *child : o->children())
                visit(child);
            if (auto *i = qobject_cast<QQuickItem *>(o))
                for (QQuickItem *child : i->childItems())
                    visit(child);
        };
        // The result is in the order of this walk, which need not be the order on screen. Callers
        // that care about rows sort by position themselves.
        visit(root);
        visit(root->contentItem());
        return found;
    }
    QObject *object(const QString &name, int n = 0) const
    {
        // Gives null when there are fewer than n + 1 such objects, which is also how a test sees
        // that a popup has been destroyed. The index counts from 0 in the order of the walk.
        const QList<QObject *> found = named(name);
        return n < found.size() ? found.at(n) : nullptr;
    }
    QQuickItem *item(const QString &name, int n = 0) const { return qobject_cast<QQuickItem *>(object(name, n)); }
    // The shown texts of the items named `name`, in the rows' order.
    QStringList texts(const QString &name) const
    {
        // Hidden items are left out, so the length of the result is the number of items really
        // shown. That makes it unfit for finding a given row; inRow() does that.
        QList<QQuickItem *> found;
        for (QObject *o : named(name))
            if (auto *i = qobject_cast<QQuickItem *>(o); i && i->isVisible())
                found.append(i);
        // Scene coordinates are needed because each item's own y is relative to its row.
        std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList values;
        for (QQuickItem *i : found)
            values.append(i->property("text").toString());
        return values;
    }
    // The named item in the row of turn `n` (1-based).
    QQuickItem *inRow(const QString &name, int n) const
    {
        // Hidden items stay in, unlike in texts(). A mark that is hidden in row 1 must still take
        // the first place, or n = 2 would give the mark of row 3. This needs each row to be built
        // and to hold exactly one item of the name.
        QList<QQuickItem *> found;
        for (QObject *o : named(name))
            if (auto *i = qobject_cast<QQuickItem *>(o))
                found.append(i);
        std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return n - 1 < found.size() ? found.at(n - 1) : nullptr;
    }

    void click(QQuickItem *target)
    {
        // An ASSERT leaves only this function, so after a null target the test itself runs on,
        // already marked as failed.
        ASSERT_TRUE(target);
        // A popup's content is laid out a moment after it opens.
        ASSERT_TRUE(QTest::qWaitFor([target] { return target->width() > 0 && target->height() > 0; }, 10'000));
        QTest::qWait(20);
        clickItem(root, target);
        QTest::qWait(10);
    }
    // The key goes to the window, which hands it to the item with active focus. A test that means
    // a certain field must make sure that field has the focus.
    void key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(root, static_cast<Qt::Key>(key), modifiers);
        QTest::qWait(10);
    }
    // Sends one key click for each character. Only Latin-1 text can be typed, since toLatin1()
    // turns any other character into 0.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(root, c.toLatin1());
    }

    // Looks the meeting up anew at each call, so a check after a save sees the new state. It knows
    // only the fixture's meeting; tests that add their own ask the store directly.
    const Meeting &stored() const { return *store->meeting(call.id); }
    // False also when no popup of that name exists. The check therefore holds both for a popup
    // that is merely closed and for one that is destroyed on closing.
    bool opened(const QString &name) const
    {
        const QList<QObject *> popups = named(name);
        return std::any_of(popups.cbegin(), popups.cend(),
                           [](QObject *popup) { return popup->property("opened").toBool(); });
    }
    QObject *popover() const { return object(QStringLiteral("namingPopover")); }
};

// Names and words come from users and from recognition, so markup in them must appear letter by
// letter and not be rendered.
TEST_F(TranscriptViewsTest, RowsShowTheSpeakerTheStartTheWordsAsPlainTextAndTheEditedMark)
{
    Meeting named = call;
    named.speakerNames->insert(QStringLiteral("Speaker 1"), QStringLiteral("<b>Bo</b>"));
    named.turns[2].editedText = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">");
    // Saved before show(), since the store reads the library when it opens.
    library.repository().save(named);
    show(call.id);
    QStringList speakers;
    for (int n = 1; n <= 3; ++n) {
        // The button's text is drawn by its content item, and the text format can only be read
        // there.
        const auto *label = inRow(QStringLiteral("speakerButton"), n)->property("contentItem").value<QQuickItem *>();
        EXPECT_EQ(label->property("textFormat").toInt(), 0) << n; // Text.PlainText
        speakers.append(label->property("text").toString());
    }
    // Speaker 1 has turns 1 and 3, so one entry in the names changes both rows.
    EXPECT_EQ(speakers, (QStringList{QStringLiteral("<b>Bo</b>"), QStringLiteral("Ada"), QStringLiteral("<b>Bo</b>")}));
    EXPECT_EQ(texts(QStringLiteral("turnText")),
              (QStringList{QStringLiteral("hello there"), QStringLiteral("Hi!"),
                           QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">")}));
    EXPECT_EQ(inRow(QStringLiteral("turnText"), 3)->property("textFormat").toInt(), 0); // TextEdit.PlainText
    // Two marks: turn 2 is corrected in the fixture and turn 3 above. Row 1 has its mark hidden,
    // so texts() skips it.
    EXPECT_EQ(texts(QStringLiteral("editedMark")), (QStringList{QStringLiteral("Edited"), QStringLiteral("Edited")}));
    EXPECT_TRUE(inRow(QStringLiteral("editedMark"), 2)->isVisible());
    EXPECT_FALSE(item(QStringLiteral("emptyTranscript"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("importedContent"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("playerError"))->isVisible());
    EXPECT_EQ(inRow(QStringLiteral("editButton"), 1)->property("text").toString(), QStringLiteral("Edit transcript"));
}

// One mix of turns and imported text with what the panel should show for it. The name becomes part
// of the test's name, so it must be unique and consist of letters, digits or underscores.
struct PanelCase {
    const char *name;
    bool turns;
    // Absent and empty differ: an empty import still shows its section and keeps the empty line
    // away, an absent one does not.
    std::optional<QString> imported;
    bool importedShown;
    QString importedText;
    bool emptyShown;
};

class TranscriptPanelCases : public TranscriptViewsTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(TranscriptPanelCases, TurnsFirstThenImportedTextOrTheEmptyLine)
{
    const PanelCase &c = GetParam();
    Meeting m(QStringLiteral("Imported"));
    if (c.turns)
        m.turns = {LibraryFixture::turn(11, 0, QStringLiteral("Speaker 1"), QStringLiteral("words"))};
    m.importedContent = c.imported;
    // The meeting as added is taken back, and its id is the one shown.
    m = library.add(m);
    show(m.id);
    EXPECT_EQ(texts(QStringLiteral("turnText")), c.turns ? QStringList{QStringLiteral("words")} : QStringList());
    EXPECT_EQ(item(QStringLiteral("importedContent"))->isVisible(), c.importedShown);
    EXPECT_EQ(item(QStringLiteral("importedText"))->property("text").toString(), c.importedText);
    EXPECT_EQ(item(QStringLiteral("emptyTranscript"))->isVisible(), c.emptyShown);
    // The order can only be compared when both parts are there: the imported section has to start
    // lower than the first turn.
    if (c.turns && c.importedShown) {
        EXPECT_GT(item(QStringLiteral("importedContent"))->mapToScene(QPointF()).y(),
                  inRow(QStringLiteral("turnText"), 1)->mapToScene(QPointF()).y());
    }
    if (c.emptyShown) {
        EXPECT_EQ(item(QStringLiteral("emptyTranscript"))->property("text").toString(),
                  QStringLiteral("The transcript appears here once the audio is transcribed."));
    }
}

// The four cases cover both parts, only the import, an import without words, and neither. The
// first also uses markup as the imported text, which has to come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Meetings, TranscriptPanelCases,
    ::testing::Values(
        PanelCase{"turnsAndImported", true, QStringLiteral("<img src=x>"), true, QStringLiteral("<img src=x>"), false},
        PanelCase{"importedOnly", false, QStringLiteral("notes"), true, QStringLiteral("notes"), false},
        PanelCase{"importedEmpty", false, QString(), true, QString(), false},
        PanelCase{"nothing", false, std::nullopt, false, QString(), true}),
    [](const auto &test) { return std::string(test.param.name); });

TEST_F(TranscriptViewsTest, WhileTheStoreIsBusyEveryRowIsDisabled)
{
    show(call.id);
    // Set after the window is shown, so the rows must follow the change and not just read the
    // state when they are built.
    store->setBusy(true);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_FALSE(inRow(QStringLiteral("speakerButton"), n)->isEnabled()) << n;
        EXPECT_FALSE(inRow(QStringLiteral("timestampButton"), n)->isEnabled()) << n;
        EXPECT_FALSE(inRow(QStringLiteral("editButton"), n)->isEnabled()) << n;
    }
    // Real clicks check that a disabled button also does nothing, beyond what its enabled property
    // says.
    click(inRow(QStringLiteral("speakerButton"), 1));
    click(inRow(QStringLiteral("timestampButton"), 1));
    EXPECT_FALSE(opened(QStringLiteral("namingPopover")));
    EXPECT_FALSE(playback->playing());
    // The same timestamp that did nothing above now plays, which shows that the earlier silence
    // came from the busy state and not from a click that missed.
    store->setBusy(false);
    EXPECT_TRUE(inRow(QStringLiteral("editButton"), 3)->isEnabled());
    click(inRow(QStringLiteral("timestampButton"), 1));
    EXPECT_TRUE(playback->playing());
}

TEST_F(TranscriptViewsTest, TheTimestampPlaysFromTheTurnAndJumpsWithoutPausing)
{
    show(call.id);
    click(inRow(QStringLiteral("timestampButton"), 2));
    EXPECT_TRUE(playback->playing());
    // The exact start of the turn is sought, 61.7, and not the whole seconds of its label, 01:01.
    EXPECT_EQ(backend->track()->time, 61.7);
    // Clicked while turn 2 is playing: a timestamp always plays from its turn and never acts as a
    // toggle.
    click(inRow(QStringLiteral("timestampButton"), 3));
    EXPECT_TRUE(playback->playing());
    EXPECT_EQ(backend->track()->time, 125.0);
    EXPECT_EQ(item(QStringLiteral("playIcon"))->property("name").toString(), QStringLiteral("pause.fill"));
    EXPECT_EQ(item(QStringLiteral("playerBar"))->property("model").value<QObject *>()->property("playLabel"),
              QStringLiteral("Pause"));
}

TEST_F(TranscriptViewsTest, WithoutTheAudioFileTheTimestampsAreDisabled)
{
    QFile::remove(audio);
    // The player is explicitly given no file. Leaving the argument out would make show() load the
    // meeting's audio path.
    show(call.id, std::optional<QString>());
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(inRow(QStringLiteral("timestampButton"), n)->isEnabled()) << n;
    // Naming a speaker needs no audio, so that button stays enabled.
    EXPECT_TRUE(inRow(QStringLiteral("speakerButton"), 1)->isEnabled());
}

TEST_F(TranscriptViewsTest, TheNamingPopoverOffersTheInviteAndReturnSavesTheField)
{
    show(call.id);
    click(inRow(QStringLiteral("speakerButton"), 1));
    ASSERT_TRUE(opened(QStringLiteral("namingPopover")));
    EXPECT_EQ(item(QStringLiteral("namingTitle"))->property("text").toString(), QStringLiteral("Name Speaker 1"));
    EXPECT_EQ(item(QStringLiteral("speakerNameField"))->property("text").toString(), QStringLiteral("Speaker 1"));
    EXPECT_TRUE(item(QStringLiteral("speakerNameField"))->hasActiveFocus());
    EXPECT_TRUE(item(QStringLiteral("suggestionsCaption"))->isVisible());
    QStringList offered;
    for (QObject *button : named(QStringLiteral("suggestion")))
        offered.append(button->property("modelData").toString());
    // Ada is not offered here, as Speaker 2 already bears that name.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("You"), QStringLiteral("Grace")}));

    // Selecting everything first makes the typed text replace the current name. The spaces around
    // Linus are there to be trimmed on saving.
    key(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("  Linus "));
    // Return saves the name once.
    QSignalSpy saves(store.get(), &MeetingStore::meetingChanged);
    key(Qt::Key_Return);
    EXPECT_FALSE(opened(QStringLiteral("namingPopover")));
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(stored().speakerName(QStringLiteral("Speaker 1")), QStringLiteral("Linus"));
    // Row 3 was not the one clicked, but it has the same speaker and must show the new name too.
    EXPECT_EQ(inRow(QStringLiteral("speakerButton"), 3)->property("contentItem").value<QQuickItem *>()
                  ->property("text").toString(),
              QStringLiteral("Linus"));
}

TEST_F(TranscriptViewsTest, ASuggestionNamesTheSpeakerAndClosesThePopover)
{
    show(call.id);
    click(inRow(QStringLiteral("speakerButton"), 2));
    ASSERT_TRUE(opened(QStringLiteral("namingPopover")));
    // The title keeps the speaker's label although the speaker is already called Ada.
    EXPECT_EQ(item(QStringLiteral("namingTitle"))->property("text").toString(), QStringLiteral("Name Speaker 2"));
    QQuickItem *grace = nullptr;
    // Found by its name and not by its index, so the test does not depend on the order of the
    // suggestions.
    for (QObject *button : named(QStringLiteral("suggestion")))
        if (button->property("modelData").toString() == QStringLiteral("Grace"))
            grace = qobject_cast<QQuickItem *>(button);
    ASSERT_TRUE(grace);
    click(grace);
    EXPECT_FALSE(opened(QStringLiteral("namingPopover")));
    EXPECT_EQ(stored().speakerName(QStringLiteral("Speaker 2")), QStringLiteral("Grace"));
}

TEST_F(TranscriptViewsTest, EscapeOrAClickOutsideClosesThePopoverWithoutSaving)
{
    show(call.id);
    // Both rounds use one window, so the second also shows that the text dropped by Escape does
    // not come back when the popover opens again.
    for (const bool escape : {true, false}) {
        click(inRow(QStringLiteral("speakerButton"), 2));
        ASSERT_TRUE(opened(QStringLiteral("namingPopover")));
        // The field starts from the current name each time.
        EXPECT_EQ(item(QStringLiteral("speakerNameField"))->property("text").toString(), QStringLiteral("Ada"));
        type(QStringLiteral(" Lovelace"));
        if (escape)
            key(Qt::Key_Escape);
        else
            QTest::mouseClick(root, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::qWait(10);
        EXPECT_FALSE(opened(QStringLiteral("namingPopover"))) << escape;
        EXPECT_EQ(stored().speakerName(QStringLiteral("Speaker 2")), QStringLiteral("Ada")) << escape;
    }
}

TEST_F(TranscriptViewsTest, SavingOnlySpacesGivesTheLabelBack)
{
    show(call.id);
    click(inRow(QStringLiteral("speakerButton"), 2));
    ASSERT_TRUE(opened(QStringLiteral("namingPopover")));
    key(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("   "));
    click(item(QStringLiteral("saveSpeakerName")));
    EXPECT_FALSE(opened(QStringLiteral("namingPopover")));
    // The three spaces trim to nothing, which removes the name Ada, and speakerName() falls back
    // to the label.
    EXPECT_EQ(stored().speakerName(QStringLiteral("Speaker 2")), QStringLiteral("Speaker 2"));
}

TEST_F(TranscriptViewsTest, TheCorrectionEditorShowsTheCorrectionAndTheOriginalOnRequest)
{
    show(call.id);
    click(inRow(QStringLiteral("editButton"), 2));
    ASSERT_TRUE(opened(QStringLiteral("correctionEditor")));
    EXPECT_EQ(item(QStringLiteral("correctionTitle"))->property("text").toString(),
              QStringLiteral("Correct transcript"));
    // The time is cut to whole seconds and not rounded: 61.7 s gives 01:01, where rounding would
    // give 01:02.
    EXPECT_EQ(item(QStringLiteral("correctionSubtitle"))->property("text").toString(),
              QStringLiteral("Ada \u00B7 01:01"));
    EXPECT_EQ(item(QStringLiteral("correctionText"))->property("text").toString(), QStringLiteral("Hi!"));
    EXPECT_TRUE(item(QStringLiteral("correctionText"))->hasActiveFocus());
    // The recognised words stay hidden until asked for, so the field above is at first the only
    // text in view.
    EXPECT_FALSE(item(QStringLiteral("originalText"))->isVisible());
    click(item(QStringLiteral("originalDisclosure")));
    EXPECT_TRUE(item(QStringLiteral("originalText"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("originalText"))->property("text").toString(), QStringLiteral("hi"));
    for (const char *button : {"useOriginal", "cancelCorrection", "saveCorrection"})
        EXPECT_TRUE(item(QString::fromLatin1(button))->isEnabled()) << button;
}

// One way through the editor: optionally replace the text, then optionally press Use Original,
// then close. The last two fields are the turn's text and its edited mark afterwards.
struct EditorCase {
    const char *name;
    int turn;                        // 1: "hello there" uncorrected; 2: "hi" corrected to "Hi!"
    // Absent leaves the text alone; an empty value clears it.
    std::optional<QString> replaced; // typed over the whole text
    bool useOriginal;
    enum Close { CancelButton, Escape, SaveButton, CtrlReturn, ReturnOnButton } close;
    QString shown;
    bool edited;
};

class TranscriptEditorCases : public TranscriptViewsTest, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(TranscriptEditorCases, OnlySaveHandsTheTextToTheStore)
{
    const EditorCase &c = GetParam();
    show(call.id);
    click(inRow(QStringLiteral("editButton"), c.turn));
    ASSERT_TRUE(opened(QStringLiteral("correctionEditor")));
    if (c.replaced) {
        key(Qt::Key_A, Qt::ControlModifier);
        // Typing an empty text would send no key at all and leave the selection standing, so this
        // case needs Delete.
        if (c.replaced->isEmpty())
            key(Qt::Key_Delete);
        else
            type(*c.replaced);
    }
    if (c.useOriginal)
        click(item(QStringLiteral("useOriginal")));
    switch (c.close) {
    case EditorCase::CancelButton: click(item(QStringLiteral("cancelCorrection"))); break;
    case EditorCase::Escape: key(Qt::Key_Escape); break;
    case EditorCase::SaveButton: click(item(QStringLiteral("saveCorrection"))); break;
    case EditorCase::CtrlReturn:
        // The shortcut is tried from inside the text, where Return without Ctrl makes a new line.
        item(QStringLiteral("correctionText"))->forceActiveFocus();
        key(Qt::Key_Return, Qt::ControlModifier);
        break;
    case EditorCase::ReturnOnButton:
        // Return presses the focused button, as Space does.
        item(QStringLiteral("saveCorrection"))->forceActiveFocus();
        key(Qt::Key_Return);
        break;
    }
    QTest::qWait(10);
    EXPECT_EQ(object(QStringLiteral("correctionEditor")), nullptr); // closed and gone
    EXPECT_EQ(inRow(QStringLiteral("turnText"), c.turn)->property("text").toString(), c.shown);
    EXPECT_EQ(inRow(QStringLiteral("editedMark"), c.turn)->isVisible(), c.edited);
    // The row and the store are checked separately, so a row that changed without a save would be
    // noticed. Turns count from 1 in the cases and from 0 in the list.
    EXPECT_EQ(stored().turns.at(c.turn - 1).text(), c.shown);
}

// A correction exists exactly when the saved text differs from the recognised one. Saving "hi"
// over "Hi!" in turn 2 drops the correction and its mark, "Hello there" over "hello there" counts
// as one, and so does an empty text. Use Original changes only the editor, so Cancel after it
// leaves "Hi!" stored.
INSTANTIATE_TEST_SUITE_P(
    Closings, TranscriptEditorCases,
    ::testing::Values(
        EditorCase{"useOriginalThenCancel", 2, {}, true, EditorCase::CancelButton, QStringLiteral("Hi!"), true},
        EditorCase{"typedThenEscape", 2, QStringLiteral("Hey"), false, EditorCase::Escape, QStringLiteral("Hi!"), true},
        EditorCase{"useOriginalThenSave", 2, {}, true, EditorCase::SaveButton, QStringLiteral("hi"), false},
        EditorCase{"caseOnlyChangeIsACorrection", 1, QStringLiteral("Hello there"), false,
                   EditorCase::CtrlReturn, QStringLiteral("Hello there"), true},
        EditorCase{"emptyIsACorrection", 1, QString(), false, EditorCase::SaveButton, QString(), true},
        EditorCase{"unchangedSaveStaysUncorrected", 1, {}, false, EditorCase::ReturnOnButton,
                   QStringLiteral("hello there"), false}),
    [](const auto &test) { return std::string(test.param.name); });

TEST_F(TranscriptViewsTest, ReturnInTheEditorMakesANewLine)
{
    show(call.id);
    click(inRow(QStringLiteral("editButton"), 1));
    ASSERT_TRUE(opened(QStringLiteral("correctionEditor")));
    // Moves to the end of the whole text, so the new line and the word land after "hello there"
    // wherever the cursor was.
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Return);
    type(QStringLiteral("again"));
    EXPECT_TRUE(opened(QStringLiteral("correctionEditor")));
    EXPECT_EQ(item(QStringLiteral("correctionText"))->property("text").toString(),
              QStringLiteral("hello there\nagain"));
    click(item(QStringLiteral("saveCorrection")));
    EXPECT_EQ(stored().turns.at(0).text(), QStringLiteral("hello there\nagain"));
}

TEST_F(TranscriptViewsTest, AVeryLongTurnScrollsInsideTheSheetAndTheButtonsStayInTheWindow)
{
    // A monologue of some minutes, corrected: both texts are far taller than
    // the window.
    const QString recognised = QStringLiteral("so the plan for the next quarter is this ").repeated(400);
    Meeting m(QStringLiteral("Monologue"));
    m.turns.append(LibraryFixture::turn(1, 0.0, QStringLiteral("Speaker 1"), recognised,
                                        recognised + QStringLiteral("and that is all")));
    m = library.add(m);
    show(m.id);
    click(inRow(QStringLiteral("editButton"), 1));
    ASSERT_TRUE(opened(QStringLiteral("correctionEditor")));
    click(item(QStringLiteral("originalDisclosure")));
    // Opening the disclosure divides the sheet's height anew, so the layout gets time to settle
    // before it is measured.
    QTest::qWait(20);
    ASSERT_TRUE(item(QStringLiteral("originalText"))->isVisible());

    // Scene coordinates start at the window's top left corner, so a part mapped to the scene can
    // be compared with this directly.
    const QRectF inWindow(0, 0, root->width(), root->height());
    for (const char *name : {"correctionTitle", "correctionScroll", "originalScroll", "useOriginal",
                             "cancelCorrection", "saveCorrection"}) {
        QQuickItem *part = item(QString::fromLatin1(name));
        ASSERT_TRUE(part) << name;
        const QRectF shown = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
        EXPECT_TRUE(inWindow.contains(shown)) << name;
        // A part squeezed to nothing would have no use even at a place inside the window.
        EXPECT_GT(shown.height(), 0) << name;
    }
    for (const char *name : {"correctionScroll", "originalScroll"}) {
        // The content item of a scroll view is the flickable. Content taller than the flickable
        // means that the text scrolls in there and does not stretch the sheet.
        auto *flickable = item(QString::fromLatin1(name))->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(flickable) << name;
        EXPECT_GT(flickable->property("contentHeight").toReal(), flickable->height()) << name;
    }
    // The whole text is there to edit, and the save button still saves it.
    click(item(QStringLiteral("saveCorrection")));
    EXPECT_EQ(object(QStringLiteral("correctionEditor")), nullptr);
    // Comparing the full text shows that nothing was cut off, including the words at the very end,
    // far below the visible part.
    EXPECT_EQ(store->meeting(m.id)->turns.at(0).text(), recognised + QStringLiteral("and that is all"));
}

TEST_F(TranscriptViewsTest, AThousandsOfTurnsTranscriptBuildsOnlyTheRowsInView)
{
    Meeting m(QStringLiteral("Long"));
    // Turns start 3 s apart and have the same short words, so the rows differ little in height.
    for (int n = 0; n < 5000; ++n)
        m.turns.append(LibraryFixture::turn(1000 + n, n * 3.0, QStringLiteral("Speaker 1"), QStringLiteral("words")));
    m = library.add(m);
    show(m.id);
    const qsizetype built = named(QStringLiteral("turnText")).size();
    EXPECT_GT(built, 0);
    // The bound is loose on purpose: rows of a line or two in a 700 high window come to far fewer
    // than 100, while building them all would give 5000.
    EXPECT_LT(built, 100);
}

TEST_F(TranscriptViewsTest, ThePlayerBarIsAbsentWithoutAudioAndShowsAFailure)
{
    backend->addFailure(QStringLiteral("/broken.wav"), QStringLiteral("The file is not a WAV audio file."));
    // Neither a meeting nor a file, so the player starts empty and the bar is hidden.
    show(std::nullopt, std::optional<QString>());
    EXPECT_FALSE(item(QStringLiteral("playerBar"))->isVisible());
    // Loaded while the window is up. The bar has to appear for a failed file as well, since it is
    // the place where the error is shown, but with its controls disabled.
    playback->load(QStringLiteral("/broken.wav"));
    EXPECT_TRUE(item(QStringLiteral("playerBar"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("positionText"))->property("text").toString(), QStringLiteral("00:00"));
    EXPECT_EQ(item(QStringLiteral("durationText"))->property("text").toString(), QStringLiteral("00:00"));
    EXPECT_FALSE(item(QStringLiteral("playButton"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("positionSlider"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("playerError"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("playerError"))->property("text").toString(),
              QStringLiteral("Audio could not be opened: The file is not a WAV audio file."));
}

TEST_F(TranscriptViewsTest, ThePlayButtonTogglesAndTheSliderSeeksKeepingThePlayState)
{
    show(call.id);
    QQuickItem *bar = item(QStringLiteral("playerBar"));
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->height(), 64);
    // 150 s is 2 minutes 30. The positions expected below are shares of this length.
    EXPECT_EQ(item(QStringLiteral("durationText"))->property("text").toString(), QStringLiteral("02:30"));
    EXPECT_EQ(item(QStringLiteral("playIcon"))->property("name").toString(), QStringLiteral("play.fill"));
    click(item(QStringLiteral("playButton")));
    EXPECT_TRUE(playback->playing());
    EXPECT_EQ(item(QStringLiteral("playIcon"))->property("name").toString(), QStringLiteral("pause.fill"));

    // Dragging the handle seeks at every move and goes on playing; paused,
    // it stays paused.
    QQuickItem *slider = item(QStringLiteral("positionSlider"));
    // Turns a share of the track, 0 to 1, into a point of the window. The padding is left out, as
    // the handle does not travel over it.
    const auto at = [slider](double share) {
        const double left = slider->property("leftPadding").toDouble();
        const double track = slider->property("availableWidth").toDouble();
        return slider->mapToScene(QPointF(left + share * track, slider->height() / 2)).toPoint();
    };
    // The press has to land on the handle, so `from` must be the share where the handle stands
    // now. Ten even steps follow, the last exactly at `to`.
    const auto drag = [&](double from, double to) {
        QTest::mousePress(root, Qt::LeftButton, {}, at(from));
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(root, at(from + (to - from) * step / 10.0));
        QTest::mouseRelease(root, Qt::LeftButton, {}, at(to));
    };
    drag(0, 0.75);
    EXPECT_TRUE(playback->playing());
    // 0.75 of 150 s is 112.5 s. The 3 s of play, 2 percent of the track, allow for points rounded
    // to whole pixels.
    EXPECT_NEAR(playback->position(), 112.5, 3.0);
    // Compared with the player's real position, since the drag does not hit an exact second.
    EXPECT_EQ(item(QStringLiteral("positionText"))->property("text").toString(),
              Meeting::timestamp(playback->position()));
    click(item(QStringLiteral("playButton")));
    EXPECT_FALSE(playback->playing());
    // Starts at 0.75, where the first drag left the handle, and ends at 0.25 of 150 s, which is
    // 37.5 s.
    drag(0.75, 0.25);
    EXPECT_FALSE(playback->playing());
    EXPECT_NEAR(playback->position(), 37.5, 3.0);
}

} // namespace

namespace {

// TextEdit has no line height: the helper gives each line of its document
// the extra space, also after the text changes.
TEST(ExtraLineSpacingTest, EveryLineGetsTheExtraSpaceAfterEachChangeOfTheText)
{
    QQmlApplicationEngine engine;
    useQmlModules(engine);
    engine.loadData(R"(
import QtQuick
import Kolvi.Text
import Kolvi.Meeting
Window {
    width: 400; height: 400
    SelectableText { objectName: "plain"; width: 300; text: "one\ntwo\nthree" }
    SelectableText {
        id: spaced
        objectName: "spaced"; width: 300; text: "one\ntwo\nthree"
        ExtraLineSpacing { document: spaced.textDocument; spacing: 5 }
    }
}
)");
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    QObject *shown = engine.rootObjects().first();
    // Both texts are declared directly in the window and have object parents, so findChild()
    // reaches them without the walk through the item tree.
    auto *plain = shown->findChild<QQuickItem *>(QStringLiteral("plain"));
    auto *spaced = shown->findChild<QQuickItem *>(QStringLiteral("spaced"));
    ASSERT_TRUE(plain && spaced);
    // The plain text is the measure: with the same words and width, the font's own line height
    // cancels out and only the added space remains.
    const auto extra = [&] { return spaced->implicitHeight() - plain->implicitHeight(); };
    // Three lines with 5 each.
    EXPECT_NEAR(extra(), 15, 1);
    // Both texts change together, as the difference means something only while they have the same
    // number of lines. Four lines then give 20; a helper that worked only once would miss it.
    spaced->setProperty("text", QStringLiteral("one\ntwo\nthree\nfour"));
    plain->setProperty("text", QStringLiteral("one\ntwo\nthree\nfour"));
    EXPECT_NEAR(extra(), 20, 1);
    // The spacing must be formatting only and leave the text itself as it was set.
    EXPECT_EQ(spaced->property("text").toString(), QStringLiteral("one\ntwo\nthree\nfour"));
}

} // namespace
