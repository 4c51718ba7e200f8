// Strict reading of the speech engine's realtime events and batch answers.

#include "json/JsonReader.h"
#include "speech/SpeechEvent.h"
#include "speech/SpeechResponse.h"

#include <gtest/gtest.h>

using namespace kolvi;

TEST(SpeechEvent, ReadsEveryFieldAndIgnoresUnknownKeys)
{
    // Unknown keys stand at both levels, "item_id" and "extra" beside the known fields and "code"
    // inside "error", and none of them may fail the decoding.
    const SpeechEvent event = SpeechEvent::decode(
        R"({"type":"conversation.item.input_audio_transcription.completed","delta":"hel","transcript":"hello there",)"
        R"("words":[{"word":"hello","start":1.5,"end":1.75,"speaker":1},{"word":"there","start":1.75,"end":2}],)"
        R"("audio_processed":12.5,"error":{"message":"late","code":7},"item_id":"x","extra":[1,2]})");
    EXPECT_EQ(event.type, QStringLiteral("conversation.item.input_audio_transcription.completed"));
    EXPECT_EQ(event.delta, QStringLiteral("hel"));
    EXPECT_EQ(event.transcript, QStringLiteral("hello there"));
    // This must stop the test on failure, because the lines below dereference the list.
    ASSERT_TRUE(event.words);
    ASSERT_EQ(event.words->size(), 2);
    EXPECT_EQ(event.words->at(0), (TranscriptWord{QStringLiteral("hello"), 1.5, 1.75, 1}));
    // The second word has no "speaker" key, which reads as no number, and its end is written as
    // the whole number 2.
    EXPECT_EQ(event.words->at(1), (TranscriptWord{QStringLiteral("there"), 1.75, 2, std::nullopt}));
    EXPECT_EQ(event.audio_processed, 12.5);
    ASSERT_TRUE(event.error);
    EXPECT_EQ(event.error->message, QStringLiteral("late"));

    // For optional fields null means the same as absent: "delta" and "words" are null here, the
    // other three are missing.
    const SpeechEvent bare = SpeechEvent::decode(R"({"type":"session.created","delta":null,"words":null})");
    EXPECT_EQ(bare.type, QStringLiteral("session.created"));
    EXPECT_FALSE(bare.delta || bare.transcript || bare.words || bare.audio_processed || bare.error);
}

TEST(SpeechEvent, AMissingTypeOrAFieldOfTheWrongTypeFailsTheEvent)
{
    // Null is refused for "type", though optional fields accept it. A fault deeper down, such as a
    // word without "end" or an error without "message", fails the whole event, as do an array at
    // the top, cut-off JSON and empty input.
    const char *cases[] = {
        R"({"delta":"x"})",
        R"({"type":null})",
        R"({"type":3})",
        R"({"type":"x","delta":1})",
        R"({"type":"x","transcript":false})",
        R"({"type":"x","words":{}})",
        R"({"type":"x","words":[{"word":"a","start":0}]})",
        R"({"type":"x","audio_processed":"1"})",
        R"({"type":"x","error":"bad"})",
        R"({"type":"x","error":{}})",
        R"(["type"])",
        R"({"type":"x")",
        "",
    };
    for (const char *json : cases)
        EXPECT_THROW(SpeechEvent::decode(json), DecodingFailure) << json;
}

TEST(SpeechResponse, NeedsTheTextAndReadsTheWordsWhenGiven)
{
    // An empty text is a valid answer, unlike a missing or null one below. QString() compares
    // equal to any empty string.
    const SpeechResponse empty = SpeechResponse::decode(R"({"text":""})");
    EXPECT_EQ(empty.text, QString());
    EXPECT_FALSE(empty.words);

    const SpeechResponse full = SpeechResponse::decode(
        R"({"task":"transcribe","text":"Hi all","duration":3.2,"words":[{"word":"Hi","start":0,"end":0.4,"speaker":0},)"
        R"({"word":"all","start":0.4,"end":0.9,"speaker":0}],"segments":[]})");
    EXPECT_EQ(full.text, QStringLiteral("Hi all"));
    ASSERT_TRUE(full.words);
    EXPECT_EQ(full.words->size(), 2);
    // Speaker 0 is a real number and must not be read as none.
    EXPECT_EQ(full.words->at(1).speaker, 0);

    // Words do not make up for a missing text, and words of the wrong type fail the answer even
    // though its text could be read.
    for (const char *json : {R"({"words":[]})", R"({"text":null})", R"({"text":1})", R"({"text":"a","words":"a"})"})
        EXPECT_THROW(SpeechResponse::decode(json), DecodingFailure) << json;
}
