/*
 * Covers what the program takes from its command line and from its saved settings. The argument
 * tests build a list, ask one question of it and compare the answer, from plain flag lookup up to
 * the export mode and the help inquiry. The settings tests work on the one shared UserDefaults
 * object, so each puts back what it changed for the tests that run after it. The last test carries
 * a saved capture mode through loading into a meeting store.
 */
#include "CaptureModePreference.h"
#include "LaunchArguments.h"
#include "UserDefaults.h"
#include "store/MeetingStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// The program's arguments after its path.
LaunchArguments args(std::initializer_list<const char *> list)
{
    // Element 0 is filled with a program path, so the caller's first word lands at element 1,
    // where real arguments begin.
    QStringList out{QStringLiteral("/usr/bin/kolvi")};
    for (const char *a : list)
        out.append(QString::fromUtf8(a));
    return LaunchArguments(out);
}

} // namespace

TEST(LaunchArguments, FirstOccurrenceWinsValuesAreVerbatimAndALastFlagHasNone)
{
    struct Case {
        LaunchArguments arguments;
        QString flag;
        bool present;
        std::optional<QString> value;
    };
    const QString exportUi = QStringLiteral("--export-ui");
    const QString appearance = QStringLiteral("--appearance");
    // A value is simply the element after the first match, even when it looks like a flag itself.
    // An empty element counts as a value and differs from having none. Names match whole and in
    // exact case, so "--export-ui=a.png" is a different word and not the flag.
    const Case cases[] = {
        {args({"--export-ui", "a.png", "--export-ui", "b.png"}), exportUi, true, QStringLiteral("a.png")},
        {args({"--export-ui"}), exportUi, true, std::nullopt},
        {args({"--export-ui", "--show-history"}), exportUi, true, QStringLiteral("--show-history")},
        {args({"--appearance", "Dark"}), appearance, true, QStringLiteral("Dark")},
        {args({"--appearance", ""}), appearance, true, QString()},
        {args({"--Export-UI", "a.png"}), exportUi, false, std::nullopt},
        {args({"--export-ui=a.png"}), exportUi, false, std::nullopt},
        {args({}), exportUi, false, std::nullopt},
        // Element 0 is the program, never a flag's value.
        {LaunchArguments({QStringLiteral("--appearance")}), appearance, true, std::nullopt},
    };
    for (const Case &c : cases) {
        // Adds the argument list to the message of a failing row.
        SCOPED_TRACE(c.arguments.list().join(u' ').toStdString());
        EXPECT_EQ(c.arguments.has(c.flag), c.present);
        EXPECT_EQ(c.arguments.value(c.flag), c.value);
    }
}

// The export mode's effects need the flag only; the picture needs its file.
TEST(LaunchArguments, TheExportModeWithoutAFileKeepsItsOtherEffects)
{
    struct Case {
        LaunchArguments arguments;
        bool exportMode;
        std::optional<QString> destination;
        bool onboardingAllowed;
        std::optional<bool> dark;
    };
    // Outside the export mode no appearance is forced and onboarding is allowed. Inside it,
    // onboarding needs its own flag, and only the exact word "dark" gives true. In the fourth row
    // "--appearance" is taken as the file name, yet it is still found as a flag with the value
    // "Dark", which gives false and not an empty answer.
    const Case cases[] = {
        {args({"--appearance", "dark", "--export-ui"}), true, std::nullopt, false, true},
        {args({"--appearance", "dark", "--export-ui", "a.png"}), true, QStringLiteral("a.png"), false, true},
        {args({"--show-onboarding", "--export-ui"}), true, std::nullopt, true, std::nullopt},
        {args({"--export-ui", "--appearance", "Dark"}), true, QStringLiteral("--appearance"), false, false},
        {args({"--export-ui", "a.png", "--appearance"}), true, QStringLiteral("a.png"), false, std::nullopt},
        {args({"--appearance", "dark"}), false, std::nullopt, true, std::nullopt},
        {args({"--show-onboarding"}), false, std::nullopt, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.list().join(u' ').toStdString());
        EXPECT_EQ(c.arguments.exportMode(), c.exportMode);
        EXPECT_EQ(c.arguments.exportDestination(), c.destination);
        EXPECT_EQ(c.arguments.onboardingAllowed(), c.onboardingAllowed);
        EXPECT_EQ(c.arguments.forcedDarkAppearance(), c.dark);
    }
}

// "--help" and "--version" count where a flag could stand, not as the value
// of the flag before them.
TEST(LaunchArguments, HelpAndVersionAreAskedWhereAFlagCouldStand)
{
    using Inquiry = LaunchArguments::Inquiry;
    struct Case {
        LaunchArguments arguments;
        Inquiry inquiry;
    };
    // The words are walked from left to right, and a flag that takes a value also uses up the next
    // word. After "--preview-notes-download" the word "--help" is that value, so "--version" is
    // the first to stand as a flag. When both could count, the earlier one wins.
    const Case cases[] = {
        {args({"--help"}), Inquiry::Usage},
        {args({"--version"}), Inquiry::Version},
        {args({"--version", "--help"}), Inquiry::Version},
        {args({"--show-meeting", "--appearance", "dark", "--help"}), Inquiry::Usage},
        // The value of a flag that takes one.
        {args({"--storage-root", "--help"}), Inquiry::None},
        {args({"--export-ui", "--version"}), Inquiry::None},
        {args({"--preview-notes-download", "--help", "--version"}), Inquiry::Version},
        {args({"--Help"}), Inquiry::None},
        {args({"--help=1"}), Inquiry::None},
        {args({"-h"}), Inquiry::None},
        {args({}), Inquiry::None},
        // Element 0 is the program.
        {LaunchArguments({QStringLiteral("--help")}), Inquiry::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.list().join(u' ').toStdString());
        EXPECT_EQ(c.arguments.inquiry(), c.inquiry);
    }
}

TEST(LaunchArguments, TheRawArgvKeepsWhatQtWouldTakeAway)
{
    // Laid out like a real argv, with a closing null pointer that the count of 5 leaves out.
    const char *argv[] = {"kolvi", "-platform", "offscreen", "--storage-root", "-style", nullptr};
    const LaunchArguments arguments = LaunchArguments::fromArgv(5, argv);
    EXPECT_EQ(arguments.list().size(), 5);
    EXPECT_EQ(arguments.value(QStringLiteral("-platform")), QStringLiteral("offscreen"));
    // "-style" follows the flag, so it is the folder's name, made absolute against the current
    // directory. Losing it as a Qt option would leave the flag without a value.
    EXPECT_EQ(arguments.storageRoot(), QDir::current().absoluteFilePath(QStringLiteral("-style")));
}

TEST(UserDefaults, AnnouncesEachChangeOnceAndKeepsTheDefaultsOtherwise)
{
    // The checks before the spies expect untouched settings, so a test that leaves a value behind
    // in the shared object would make them fail.
    UserDefaults &defaults = UserDefaults::shared();
    EXPECT_FALSE(defaults.onboardingDone());
    EXPECT_EQ(defaults.onboardingStep(), 0);
    EXPECT_TRUE(defaults.meetingReminders());
    EXPECT_FALSE(defaults.calendarCardDismissed());
    EXPECT_EQ(defaults.captureMode(), QString());

    QSignalSpy done(&defaults, &UserDefaults::onboardingDoneChanged);
    QSignalSpy reminders(&defaults, &UserDefaults::meetingRemindersChanged);
    defaults.setOnboardingDone(true);
    defaults.setOnboardingDone(true);
    defaults.setMeetingReminders(true); // the default: no change
    defaults.setMeetingReminders(false);
    // Two calls with true make one change. For the reminders, true is already the default, so only
    // the call with false is announced.
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(reminders.count(), 1);
    // Read back through the settings file.
    EXPECT_TRUE(defaults.onboardingDone());
    EXPECT_FALSE(defaults.meetingReminders());
    // Puts both settings back to their defaults, since the shared object outlives this test.
    defaults.setOnboardingDone(false);
    defaults.setMeetingReminders(true);
}

TEST(CaptureModePreference, SavedMeetingAudioAppliesOnlyWhereItCanBeCaptured)
{
    struct Case {
        QString saved;
        bool available;
        CaptureMode before;
        CaptureMode after;
    };
    const QString meeting = QStringLiteral("Microphone + system");
    const QString microphone = QStringLiteral("Microphone only");
    // Only the two exact texts are understood. An empty text, other capitals or a doubled space
    // leave the store's mode as it was, which is why those rows have equal modes before and after.
    // Saved meeting audio does not switch the store over while capture is unavailable.
    const Case cases[] = {
        {microphone, true, CaptureMode::Meeting, CaptureMode::Microphone},
        {microphone, false, CaptureMode::Meeting, CaptureMode::Microphone},
        {meeting, true, CaptureMode::Microphone, CaptureMode::Meeting},
        {meeting, false, CaptureMode::Microphone, CaptureMode::Microphone},
        {QString(), true, CaptureMode::Microphone, CaptureMode::Microphone},
        {QString(), true, CaptureMode::Meeting, CaptureMode::Meeting},
        {QStringLiteral("microphone only"), true, CaptureMode::Meeting, CaptureMode::Meeting},
        {QStringLiteral("Microphone  only"), true, CaptureMode::Meeting, CaptureMode::Meeting},
    };
    // Declared before the store, so the folder is removed only after the store has been destroyed.
    QTemporaryDir temp;
    MeetingStore::Options options;
    options.storageRoot = temp.path() + QStringLiteral("/library");
    MeetingStore store(std::move(options));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.saved.toStdString() + (c.available ? " available" : " unavailable"));
        UserDefaults::shared().setCaptureMode(c.saved);
        // Sets the starting mode for each row, because the store is shared and would otherwise
        // carry over the previous row's result.
        store.setCaptureMode(c.before);
        // The text goes through the saved settings and back, so saving, loading and applying are
        // tested together.
        CaptureModePreference::apply(store, CaptureModePreference::load(), c.available);
        EXPECT_EQ(store.captureMode(), c.after);
    }
    UserDefaults::shared().setCaptureMode(QString());
}
