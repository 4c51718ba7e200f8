// Strict reading of the stored meeting record and everything nested in it,
// driven by edits to a complete record: each case removes a member, makes it
// null or gives it another value, and says whether the result must still read.

#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "MeetingFixtures.h"
#include "records/Meeting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// Removing and nulling are separate edits because a decoder can easily treat a missing key and an
// explicit null differently, and the tests pin both.
enum class Edit { Remove, Null, Replace };

// Returns a changed copy of the value by walking the path recursively. For "turns/0/id" it enters
// the object at "turns", the array at index 0, then edits "id" and rebuilds the three levels on
// the way out. The path must hold at least one step, and array steps must be indexes that exist in
// the fixture.
QJsonValue edited(const QJsonValue &value, QStringList path, Edit edit, const QJsonValue &replacement)
{
    const QString step = path.takeFirst();
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        const int index = step.toInt();
        if (path.isEmpty()) {
            if (edit == Edit::Remove)
                array.removeAt(index);
            else
                array[index] = edit == Edit::Null ? QJsonValue(QJsonValue::Null) : replacement;
        } else {
            // Qt's JSON containers have value semantics, so the edited child has to be stored back
            // into its parent; without this the change would be lost one level up.
            array[index] = edited(array[index], path, edit, replacement);
        }
        return array;
    }
    QJsonObject object = value.toObject();
    // Catches a mistyped path. Otherwise a removal would do nothing and a replacement would add an
    // unknown member, and the test would judge a record other than the intended one. The failure
    // is recorded without stopping the edit.
    if (!object.contains(step))
        ADD_FAILURE() << "fixture has no member " << step.toStdString();
    if (path.isEmpty()) {
        if (edit == Edit::Remove)
            object.remove(step);
        else
            object[step] = edit == Edit::Null ? QJsonValue(QJsonValue::Null) : replacement;
    } else {
        object[step] = edited(object[step], path, edit, replacement);
    }
    return object;
}

// Starts from a freshly encoded full record for each call, so edits never pile up from one case to
// the next.
QByteArray fullMeetingEditedAt(const QString &path, Edit edit, const QJsonValue &replacement = {})
{
    const QJsonDocument document = QJsonDocument::fromJson(JsonWriter::encode(fixtures::fullMeeting()));
    const QJsonValue result = edited(document.object(), path.split(u'/'), edit, replacement);
    return QJsonDocument(result.toObject()).toJson(QJsonDocument::Compact);
}

// Turns just the decoder's own failure into false. Another exception type passes through and fails
// the calling test, so a crash of a different sort cannot pass for a proper rejection.
bool reads(const QByteArray &json)
{
    try {
        decodeJson<Meeting>(json);
        return true;
    } catch (const DecodingFailure &) {
        return false;
    }
}

// Decodes the record, encodes it again and follows the path in the result, which shows whether the
// member survived the round trip. It throws on an unreadable record, so callers check that it
// reads first.
bool writtenBack(const QByteArray &json, const QString &path)
{
    QJsonValue value = QJsonDocument::fromJson(JsonWriter::encode(decodeJson<Meeting>(json))).object();
    for (const QString &step : path.split(u'/')) {
        if (value.isArray()) {
            value = value.toArray().at(step.toInt());
        } else {
            // A key present with a null value still counts as written, so an absent optional
            // passes the tests only when the writer leaves its key out.
            if (!value.toObject().contains(step))
                return false;
            value = value.toObject().value(step);
        }
    }
    return true;
}

} // namespace

TEST(RecordReading, EveryRequiredMemberIsRequired)
{
    // Required is relative to the parent. "source" and "generatedNotes" may themselves be absent,
    // as the next test shows, but once present they must carry these members.
    const char *required[] = {
        "id", "title", "createdAt", "turns", "notes", "status",
        "turns/0/id", "turns/0/start", "turns/0/end", "turns/0/speaker", "turns/0/originalText",
        "source/provider", "source/accountID", "source/containerID", "source/recordID", "source/importedAt",
        "source/cancelled",
        "generatedNotes/items", "generatedNotes/sources", "generatedNotes/transcriptHash",
        "generatedNotes/model", "generatedNotes/createdAt", "generatedNotes/chunks",
        "generatedNotes/promptVersion",
        "generatedNotes/items/0/kind", "generatedNotes/items/0/text", "generatedNotes/items/0/evidence",
        "generatedNotes/items/0/evidence/0/source", "generatedNotes/items/0/evidence/0/quote",
        "generatedNotes/sources/0/id", "generatedNotes/sources/0/turnID", "generatedNotes/sources/0/start",
        "generatedNotes/sources/0/end", "generatedNotes/sources/0/speaker", "generatedNotes/sources/0/text",
    };
    for (const char *path : required) {
        const QString p = QString::fromLatin1(path);
        EXPECT_FALSE(reads(fullMeetingEditedAt(p, Edit::Remove))) << "missing " << path;
        EXPECT_FALSE(reads(fullMeetingEditedAt(p, Edit::Null))) << "null " << path;
    }
}

TEST(RecordReading, OptionalMembersMissingOrNullReadAsAbsent)
{
    const char *optional[] = {
        "audioFilename", "speakerNames", "source", "importedContent", "generatedNotes", "attendees",
        "turns/1/editedText", "source/sourceURL", "source/scheduledStart", "source/scheduledEnd",
        "generatedNotes/droppedItems", "generatedNotes/items/1/owner", "generatedNotes/items/1/due",
    };
    for (const char *path : optional) {
        const QString p = QString::fromLatin1(path);
        // Shows that the untouched record does write this member. Without it, the check after the
        // edit could pass merely because the fixture never had a value there.
        ASSERT_TRUE(writtenBack(JsonWriter::encode(fixtures::fullMeeting()), p)) << path;
        for (const Edit edit : {Edit::Remove, Edit::Null}) {
            const QByteArray json = fullMeetingEditedAt(p, edit);
            // Stops the test before writtenBack decodes the same bytes, which would throw if they
            // were unreadable.
            ASSERT_TRUE(reads(json)) << path;
            EXPECT_FALSE(writtenBack(json, p)) << path << " was written back";
        }
    }
}

TEST(RecordReading, ValuesOfTheWrongFormMakeTheRecordUnreadable)
{
    struct Case {
        const char *path;
        QJsonValue value;
    };
    // No coercion between JSON types: "2" is not a number, "false" is not a boolean, and a count
    // of 2.5 is neither rounded nor cut. A wrong type in an optional member rejects the record
    // too, as with editedText set to 5; it is not read as absent. A UUID in braces, a form Qt's
    // own parser takes, is refused as well.
    const Case cases[] = {
        {"id", 5},
        {"id", QStringLiteral("{00000000-0000-4000-8000-000000000001}")},
        {"id", QStringLiteral("not-a-uuid")},
        {"title", QJsonArray{}},
        {"createdAt", QStringLiteral("2025-01-01T00:00:00Z")},
        {"turns", QJsonObject{}},
        {"turns/0", QStringLiteral("turn")},
        {"turns/0/start", QStringLiteral("1")},
        {"turns/1/editedText", 5},
        {"audioFilename", false},
        {"speakerNames", QJsonArray{QStringLiteral("Ana")}},
        {"speakerNames/Speaker 0", 3},
        {"attendees", QStringLiteral("Ana")},
        {"attendees/0", 1},
        {"source", QStringLiteral("calendar")},
        {"source/cancelled", QStringLiteral("false")},
        {"generatedNotes/chunks", 2.5},
        {"generatedNotes/chunks", QStringLiteral("2")},
        {"generatedNotes/droppedItems", QStringLiteral("2")},
        {"generatedNotes/droppedItems", 0.5},
        {"generatedNotes/items/0/kind", QStringLiteral("Action")},
        {"generatedNotes/items/0/kind", QStringLiteral("todo")},
        {"generatedNotes/items/0/evidence", QJsonObject{}},
        {"generatedNotes/sources/0/turnID", QStringLiteral("nope")},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(reads(fullMeetingEditedAt(QString::fromLatin1(c.path), Edit::Replace, c.value))) << c.path;
}

TEST(RecordReading, AcceptsEquivalentFormsAndIgnoresUnknownMembers)
{
    // A whole number written with a fraction, a lower-case UUID, and members
    // this version does not know.
    Meeting meeting = decodeJson<Meeting>(fullMeetingEditedAt(QStringLiteral("generatedNotes/chunks"), Edit::Replace, 3.0));
    EXPECT_EQ(meeting.generatedNotes->chunks, 3);

    meeting = decodeJson<Meeting>(fullMeetingEditedAt(QStringLiteral("id"), Edit::Replace,
                                                      QStringLiteral("00000000-0000-4000-8000-00000000000a")));
    // Reading accepts the lower-case UUID, but writing puts it in upper case: the final "a" comes
    // back as "A". Text comparisons of ids should therefore use the written form.
    EXPECT_TRUE(JsonWriter::encode(meeting).contains("\"id\":\"00000000-0000-4000-8000-00000000000A\""));

    QJsonObject object = QJsonDocument::fromJson(JsonWriter::encode(fixtures::fullMeeting())).object();
    object[QStringLiteral("futureField")] = QJsonObject{{QStringLiteral("x"), 1}};
    QJsonObject source = object[QStringLiteral("source")].toObject();
    source[QStringLiteral("color")] = QStringLiteral("blue");
    // The nested object was taken out as a copy, so it must be put back for the extra member to
    // reach the JSON. Unknown members are thus tried both at the top level and one level down.
    object[QStringLiteral("source")] = source;
    EXPECT_TRUE(reads(QJsonDocument(object).toJson()));
}

TEST(RecordReading, AnEmptyEditedTextIsACorrectionToNothing)
{
    const Meeting meeting = decodeJson<Meeting>(fullMeetingEditedAt(QStringLiteral("turns/1/editedText"), Edit::Replace,
                                                                  QStringLiteral("")));
    // Presence is asserted before the text is compared: an edited text that is empty must win over
    // the original words, and must not be mistaken for no edit at all.
    ASSERT_TRUE(meeting.turns[1].editedText.has_value());
    EXPECT_EQ(meeting.turns[1].text(), QString());
}
