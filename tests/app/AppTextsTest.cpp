/*
 * Pins the exact wording of what the application says about itself: its name, the platform
 * sentences and the audio failure messages. The name is looked up in a map of build information,
 * and the sentences are built from a text identifier plus a name or an error number. AudioFailure
 * ties in with the platform sentences, since its permission message has to equal one of them. The
 * comparisons are on whole strings, so a change of wording has to be made here too.
 */
#include "AppInfo.h"
#include "audio/AudioFailure.h"
#include "PlatformTexts.h"

#include <gtest/gtest.h>

using namespace kolvi;

TEST(AppInfo, NameComesFromTheBuildInformation)
{
    EXPECT_EQ(AppInfo::name(), QStringLiteral("Kolvi"));
    // Equal addresses show that both calls refer to one lasting object, so a reference to the name
    // may be kept.
    EXPECT_EQ(&AppInfo::name(), &AppInfo::name());
}

TEST(AppInfo, NameTakesTheFirstTextEntryOfTheInformation)
{
    const QString display = QStringLiteral("CFBundleDisplayName");
    const QString bundle = QStringLiteral("CFBundleName");
    struct Case {
        QVariantMap information;
        QString name;
    };
    // The display name is tried first, then the bundle name, then the built-in "Kolvi". The stored
    // type decides, not whether the value could be converted: QVariant can turn 42 or a QByteArray
    // into a string, yet both are skipped. In the last row neither entry is a QString, so the
    // built-in name is used.
    const Case cases[] = {
        {{{display, QStringLiteral("Kolvi Beta")}, {bundle, QStringLiteral("kolvi")}}, QStringLiteral("Kolvi Beta")},
        {{{bundle, QStringLiteral("kolvi")}}, QStringLiteral("kolvi")},
        {{}, QStringLiteral("Kolvi")},
        // A present but empty text is taken as it is.
        {{{display, QString()}, {bundle, QStringLiteral("kolvi")}}, QString()},
        // An entry that is not a text is passed over.
        {{{display, 42}, {bundle, QStringLiteral("kolvi")}}, QStringLiteral("kolvi")},
        {{{display, 42}, {bundle, QByteArray("kolvi")}}, QStringLiteral("Kolvi")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppInfo::resolveName(c.information), c.name) << QStringList(c.information.keys()).join(u',').toStdString();
}

TEST(PlatformTexts, SentencesAreWordedForLinuxAndNameTheApplication)
{
    // The name holds a "%2" of its own, which must come out unchanged. Filling in placeholders
    // with one arg() call after another could take it for a placeholder and replace it.
    const QString name = QStringLiteral("Notes %2 App");
    EXPECT_EQ(platformText(PlatformText::MicrophoneAccess, name),
              QStringLiteral("Microphone access is needed to record. Check that the sound server (PulseAudio or "
                             "PipeWire) lets Notes %2 App record, and pick a microphone in your desktop's Settings "
                             "\u2192 Sound \u2192 Input."));
    EXPECT_EQ(platformText(PlatformText::MeetingAudioUnsupported, name),
              QStringLiteral("Meeting audio capture requires a sound output (PulseAudio or PipeWire). "
                             "Microphone-only recording remains available."));
    // The name occurs twice in this sentence, and both places must be filled.
    EXPECT_EQ(platformText(PlatformText::MeetingAudioUnavailable, name),
              QStringLiteral("Meeting audio isn't available yet. Check that the sound server (PulseAudio or "
                             "PipeWire) lets Notes %2 App record the output chosen in your desktop's Settings "
                             "\u203A Sound \u203A Output, then quit and reopen Notes %2 App."));
    EXPECT_EQ(platformText(PlatformText::NotesNeedCapableComputer, name),
              QStringLiteral("Notes need a faster computer. This computer can still record and transcribe."));
}

TEST(PlatformTexts, KeyringSentencesNameTheKeyringAndItsErrorNumber)
{
    // The error number is printed in full with its sign and without digit grouping, so -25308
    // appears as it is.
    EXPECT_EQ(platformText(PlatformText::ConnectorKeyUnreadable, qint64(-25308)),
              QStringLiteral("Could not read the Composio key from the keyring (-25308)."));
    EXPECT_EQ(platformText(PlatformText::ConnectorKeyNotSaved, qint64(5)),
              QStringLiteral("Could not save the Composio key in the keyring (5)."));
    EXPECT_EQ(platformText(PlatformText::ConnectorKeyMissing),
              QStringLiteral("Add your Composio project API key in Settings. It stays in this computer\u2019s "
                             "keyring."));
}

TEST(AudioFailure, SentencesAndEquality)
{
    using Kind = AudioFailure::Kind;
    // Both sides are built without passing a name, so they agree only while they use the same
    // default.
    EXPECT_EQ(AudioFailure(Kind::Permission).message(), platformText(PlatformText::MicrophoneAccess));
    EXPECT_EQ(AudioFailure(Kind::Format).message(), QStringLiteral("The selected audio device has no usable input format."));
    EXPECT_EQ(AudioFailure(Kind::Conversion).message(),
              QStringLiteral("Audio could not be converted to 16 kHz PCM. The original file was not changed."));
    EXPECT_EQ(AudioFailure(Kind::Format), AudioFailure(Kind::Format));
    EXPECT_FALSE(AudioFailure(Kind::Format) == AudioFailure(Kind::Conversion));
    // Equal failures must have equal hashes, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(AudioFailure(Kind::Format)), qHash(AudioFailure(Kind::Format)));
}
