/*
 * Checks the tray menu's entries, icon state and tooltip against hand-built TrayState values, then
 * checks the pixels that TrayIconEngine paints. The menu tests call trayMenuFor, pick entries out
 * of the returned list by id and compare them with an expected look. The icon tests paint into a
 * transparent image and read the alpha at a few points, so they depend on the geometry of the mark
 * and not on a stored picture.
 */
#include "tray/TrayIconEngine.h"
#include "tray/TrayMenu.h"

#include <QIcon>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

using Id = TrayEntry::Id;

// The id must be in the list, because the search result is dereferenced directly. The reference
// points into the list, so callers keep the list in a named variable while they use it.
const TrayEntry &entry(const QList<TrayEntry> &entries, Id id)
{
    return *std::find_if(entries.cbegin(), entries.cend(), [id](const TrayEntry &e) { return e.id == id; });
}

// The expected look of one entry. Text and enabled count only when visible is true, which is why a
// hidden entry is written as {{}, false, false}.
struct Shown {
    QString text;
    bool visible;
    bool enabled;
};

void expectShown(const QList<TrayEntry> &entries, Id id, const Shown &shown)
{
    const TrayEntry &e = entry(entries, id);
    // The entry's own text is streamed into the failure message, since the id alone would not show
    // which entry differed.
    EXPECT_EQ(e.visible, shown.visible) << e.text.toStdString();
    if (shown.visible) {
        EXPECT_EQ(e.text, shown.text);
        EXPECT_EQ(e.enabled, shown.enabled) << e.text.toStdString();
    }
}

TEST(TrayMenuTest, EntriesOverTheRecordingStates)
{
    struct Case {
        const char *name;
        TrayState state;
        Shown record, title, warning, updates;
        TrayIconState icon;
        QString toolTip;
    };
    const QString name = QStringLiteral("Kolvi");
    const QString warningText = QStringLiteral("Not hearing the call. Open Kolvi for details.");
    const QString updates = QStringLiteral("Check for Updates\u2026");
    const QString title = QStringLiteral("Weekly sync");
    // The clock is set in every state, so the rows with the plain "Kolvi" tooltip also prove that
    // the time is left out while nothing is recorded. Without a selection, selectedTitle keeps its
    // default.
    const auto state = [&](bool recording, bool busy, bool selected, bool callMissing, bool canCheck) {
        TrayState s;
        s.recording = recording;
        s.busy = busy;
        if (selected)
            s.selectedTitle = title;
        s.callMissing = callMissing;
        s.canCheckForUpdates = canCheck;
        s.clock = QStringLiteral("12:04");
        return s;
    };
    // Two rows mix flags on purpose. "Recording without a selection" is also busy, yet Stop
    // Recording must stay enabled. "Busy after a stop" still has callMissing set, yet the warning
    // must be hidden and the icon Idle, because the warning belongs to a running recording.
    const Case cases[] = {
        {"idle", state(false, false, true, false, true), {QStringLiteral("New Recording"), true, true},
         {{}, false, false}, {{}, false, false}, {updates, true, true}, TrayIconState::Idle, name},
        {"recording", state(true, false, true, false, true), {QStringLiteral("Stop Recording"), true, true},
         {QStringLiteral("Weekly sync \u00B7 12:04"), true, false}, {{}, false, false}, {updates, true, true},
         TrayIconState::Recording, QStringLiteral("Kolvi \u00B7 12:04")},
        {"recording, call missing", state(true, false, true, true, true),
         {QStringLiteral("Stop Recording"), true, true}, {QStringLiteral("Weekly sync \u00B7 12:04"), true, false},
         {warningText, true, false}, {updates, true, true}, TrayIconState::CallMissing,
         QStringLiteral("Kolvi \u00B7 12:04\n") + warningText},
        {"recording without a selection", state(true, true, false, false, true),
         {QStringLiteral("Stop Recording"), true, true}, {{}, false, false}, {{}, false, false},
         {updates, true, true}, TrayIconState::Recording, QStringLiteral("Kolvi \u00B7 12:04")},
        {"busy after a stop", state(false, true, true, true, true), {QStringLiteral("New Recording"), true, false},
         {{}, false, false}, {{}, false, false}, {updates, true, true}, TrayIconState::Idle, name},
        {"no updater", state(false, false, false, false, false), {QStringLiteral("New Recording"), true, true},
         {{}, false, false}, {{}, false, false}, {updates, true, false}, TrayIconState::Idle, name},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TrayEntry> entries = trayMenuFor(c.state, name);
        expectShown(entries, Id::Record, c.record);
        expectShown(entries, Id::MeetingTitle, c.title);
        expectShown(entries, Id::CallMissing, c.warning);
        expectShown(entries, Id::CheckForUpdates, c.updates);
        // These three entries are expected to look the same in every row, so they are not part of
        // Case.
        expectShown(entries, Id::Open, {QStringLiteral("Open Kolvi"), true, true});
        expectShown(entries, Id::Settings, {QStringLiteral("Settings\u2026"), true, true});
        expectShown(entries, Id::Quit, {QStringLiteral("Quit Kolvi"), true, true});
        EXPECT_EQ(entry(entries, Id::Quit).shortcut, QStringLiteral("Ctrl+Q"));
        EXPECT_EQ(trayIconFor(c.state), c.icon);
        EXPECT_EQ(trayToolTipFor(c.state, name), c.toolTip);
    }
}

TEST(TrayMenuTest, EngineLinesUseTheTraysOwnStateWords)
{
    // The detail text "…" given to missing and failed must not reach the menu: the comparison
    // below is on the whole line, which ends with the fixed word.
    const std::pair<EngineState, QString> words[] = {
        {EngineState::ready(true), QStringLiteral("Ready")},
        {EngineState::missing(QStringLiteral("…")), QStringLiteral("Not installed")},
        {EngineState::failed(QStringLiteral("…")), QStringLiteral("Didn't start")},
        {EngineState::unknown(), QStringLiteral("Checking")},
        {EngineState::starting(), QStringLiteral("Starting")},
        {EngineState::stopped(), QStringLiteral("Off")},
    };
    for (const auto &[state, word] : words) {
        TrayState s;
        // Both engines get the same state, so one row checks the wording of both lines.
        s.speech = state;
        s.notes = state;
        const QList<TrayEntry> entries = trayMenuFor(s, QStringLiteral("Kolvi"));
        EXPECT_EQ(entry(entries, Id::SpeechEngine).text, QStringLiteral("Speech engine: ") + word);
        EXPECT_EQ(entry(entries, Id::NotesEngine).text, QStringLiteral("Notes engine: ") + word);
        EXPECT_FALSE(entry(entries, Id::SpeechEngine).enabled);
    }
}

// The icon rendered into a transparent image of the given size.
QImage render(TrayIconState state, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without this fill the samples outside the mark would
    // read random alpha.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    TrayIconEngine(state).paint(&painter, QRect(QPoint(0, 0), size), QIcon::Normal, QIcon::Off);
    return image;
}

// A pixel to look at, and whether the mark should cover it.
struct Sample {
    int x, y;
    bool inked;
};

// Inked pixels are nearly opaque, the others nearly clear (edges are
// antialiased).
template <size_t N>
void expectSamples(const QImage &image, const Sample (&samples)[N])
{
    for (const Sample &s : samples) {
        SCOPED_TRACE(::testing::Message() << s.x << "," << s.y);
        // An alpha from 40 to 200 fails either way, so sample points have to lie well inside or
        // well outside a shape, not on its edge.
        const int alpha = qAlpha(image.pixel(s.x, s.y));
        if (s.inked)
            EXPECT_GT(alpha, 200);
        else
            EXPECT_LT(alpha, 40);
    }
}

TEST(TrayIconEngineTest, TheMarkAtItsOwnSizeHasTheBarsWhereTheyBelong)
{
    // At 20 × 16, u = 0.16: the middle bar spans x 5.44–19.52, y 6.08–9.92;
    // the outer bars x 3.42–12.58, y 1.28–5.12 and 10.88–14.72.
    const QImage image = render(TrayIconState::Idle, QSize(20, 16));
    // A sample (x, y) covers the square from x to x + 1 and y to y + 1. So (18, 8) ends at 19,
    // inside the middle bar's 19.52, while (14, 3) lies beyond the outer bar's end at 12.58. The
    // points in rows 0 and 15 lie above 1.28 and below 14.72.
    const Sample samples[] = {
        {6, 8, true},   {18, 8, true},  {4, 8, false},  {11, 3, true},  {14, 3, false},
        {11, 12, true}, {14, 12, false}, {2, 3, false}, {19, 3, false}, {11, 0, false},
        {11, 15, false},
    };
    expectSamples(image, samples);
    // Index 1 is the middle bar, given as position and size: 5.44 + 14.08 = 19.52 and 6.08 + 3.84
    // = 9.92. QRectF compares approximately, so rounding in the computed values does no harm.
    EXPECT_EQ(TrayIconEngine::bars(16).at(1), QRectF(5.44, 6.08, 14.08, 3.84));
}

TEST(TrayIconEngineTest, AnySizeKeepsTheMarkWholeAndCentred)
{
    // In 64 × 64 the 20 × 16 box is 64 × 51.2 from y 6.4 (u = 0.512): the
    // middle bar spans x 17.4–62.5, y 25.9–38.1.
    const QImage image = render(TrayIconState::Idle, QSize(64, 64));
    // The scale is 64 / 20 = 3.2, so the box ends at y 6.4 + 51.2 = 57.6. Rows 3 and 61 fall into
    // the margins above and below it and must stay clear, which shows that the mark is centred and
    // not stretched.
    const Sample samples[] = {{20, 32, true}, {61, 32, true}, {14, 32, false}, {32, 3, false}, {32, 61, false}};
    expectSamples(image, samples);
    // The same through QIcon, as the tray asks for it.
    const QImage fromIcon = trayIcon(TrayIconState::Idle).pixmap(QSize(64, 64)).toImage();
    EXPECT_GT(qAlpha(fromIcon.pixel(20, 32)), 200);
}

TEST(TrayIconEngineTest, RecordingAndWarningLooks)
{
    const QImage dot = render(TrayIconState::Recording, QSize(22, 22));
    const QRgb centre = dot.pixel(11, 11);
    EXPECT_GT(qAlpha(centre), 200);
    // Asks only for a clearly red dot, not an exact shade: a red of 200 needs a green below 100.
    EXPECT_GT(qRed(centre), 2 * qGreen(centre));
    EXPECT_LT(qAlpha(dot.pixel(1, 1)), 40);

    const QImage warning = render(TrayIconState::CallMissing, QSize(22, 22));
    // Filled near the base, the mark cut out of the middle, nothing in the
    // top corners.
    EXPECT_GT(qAlpha(warning.pixel(6, 17)), 200);
    // The same point is inked in the recording look, so this also tells the two looks apart.
    EXPECT_LT(qAlpha(warning.pixel(11, 11)), 40);
    EXPECT_LT(qAlpha(warning.pixel(1, 3)), 40);
}

} // namespace
