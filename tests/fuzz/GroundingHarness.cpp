/*
 * Takes an answer through placeholder removal, quote repair and validation against one fixed
 * transcript, compares the items before and after the first two steps, and ends the process when a
 * rule does not hold. An item that validation refuses for its evidence or its assignment is an
 * ordinary result and is just not counted. The mutator cuts its quotes from the same transcript,
 * so they often come close to what the checks look for. The source list, built on first use, is
 * the only state kept between calls; all randomness comes from the caller's generator.
 */
#include "GroundingHarness.h"

#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "notes/NoteGrounding.h"
#include "notes/NoteResponse.h"
#include "notes/NotesFailure.h"
#include "records/Meeting.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace kolvi::fuzz {
namespace {

namespace G = NoteGrounding;

// Aborting makes libFuzzer report a crash and keep the input that caused it. Under GoogleTest it
// ends the whole test program, not just the current test.
[[noreturn]] void broken(const char *promise)
{
    std::fprintf(stderr, "grounding rule broke a promise: %s\n", promise);
    std::abort();
}

Meeting groundingMeeting()
{
    Meeting meeting(QStringLiteral("Fuzzing"));
    meeting.speakerNames = QMap<QString, QString>{
        {QStringLiteral("Speaker 0"), QStringLiteral("Ana")}, {QStringLiteral("Speaker 1"), QStringLiteral("Bo")}};
    // The sentences differ only in their numbers: i = 5 gives "Item 5" and Q2, since 5 % 4 + 1 is
    // 2. A slightly altered quote therefore has many near matches.
    QString longTurn;
    for (int i = 0; i < 60; ++i)
        longTurn += QStringLiteral("Item %1: the caf\u00E9 budget \U0001F4B6 moves to Q%2. ").arg(i).arg(i % 4 + 1);
    // Some accents are single characters (Zoë) and others a letter plus a combining mark (José),
    // so a quote brought to one form differs from part of the transcript.
    const std::pair<const char *, QString> turns[] = {
        {"Speaker 0", QStringLiteral("Good morning. I'll send the report by Friday, okay?")},
        {"Speaker 0", QStringLiteral("We ship on\r\nFriday if QA agrees.  Zo\u00EB will check.")},
        {"Speaker 1", QStringLiteral("Jose\u0301 said: \u201Cthe budget is final\u201D \u2014 no changes.")},
        {"Speaker 1",
            QStringLiteral("Flags \U0001F600\U0001F1EB\U0001F1EE\U0001F1F8\U0001F1EA and family "
                           "\U0001F469\u200D\U0001F469\u200D\U0001F467 here;\ttabs and\u00A0spaces.")},
        {"Speaker 2", longTurn},
        {"Speaker 0", QStringLiteral("S3: not a label, just words. I will take responsibility for the launch.")},
        {"Unassigned", QStringLiteral("Ana will review it next Monday. Banana bread, anyone?")},
        {"Speaker 1", QStringLiteral("a \u0301b e\u0301 \u1100\u1161\u11A8 \"quoted\" end")},
        {"Speaker 1", QStringLiteral("   ")},
        {"Speaker 1", QStringLiteral("I\u2019m going to call Ana. Due: end of Q3.")},
    };
    double clock = 0;
    for (const auto &[speaker, text] : turns) {
        // A version 5 UUID is computed from the text, so turn ids stay the same from run to run
        // and a saved input meets the same transcript.
        meeting.turns.append(
            TranscriptTurn(QUuid::createUuidV5(QUuid(), text), clock, clock + 4.5, QString::fromLatin1(speaker), text));
        clock += 5;
    }
    return meeting;
}

} // namespace

const QList<NoteSource> &groundingSources()
{
    static const QList<NoteSource> sources = G::sources(groundingMeeting());
    return sources;
}

int runGroundingAnswer(QByteArrayView bytes)
{
    // Only DecodingFailure is an expected outcome. Any other exception leaves the function and
    // counts as a failure of the decoder.
    NoteResponse answer;
    try {
        answer = decodeJson<NoteResponse>(bytes);
    } catch (const DecodingFailure &) {
        return -1;
    }
    const QList<NoteSource> &sources = groundingSources();
    const QList<NoteItem> cleaned = G::normalizeMissingAssignments(answer.items);
    // The loop below reads both lists with one index, so their sizes must agree first.
    if (cleaned.size() != answer.items.size())
        broken("placeholder removal changed the number of items");
    int passed = 0;
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const NoteItem &given = answer.items[i];
        const NoteItem &item = cleaned[i];
        // An owner or date may disappear but not change or be added: "Ana" may become unset, never
        // "Bo".
        if (item.kind != given.kind || item.text != given.text || item.evidence != given.evidence
            || (item.owner && item.owner != given.owner) || (item.due && item.due != given.due))
            broken("placeholder removal changed more than owners and dates");

        const NoteItem repaired = G::repairEvidence(item, sources, 3, 4);
        // The comparison is with the cleaned item, not the given one, so a removed placeholder is
        // not blamed on repair.
        if (repaired.kind != item.kind || repaired.text != item.text || repaired.owner != item.owner
            || repaired.due != item.due)
            broken("repair changed more than the quotes");
        // Repair may add quotes, so only a smaller count is an error.
        if (repaired.evidence.size() < item.evidence.size())
            broken("repair lost a quote");
        for (const NoteEvidence &evidence : repaired.evidence) {
            if (item.evidence.contains(evidence))
                continue; // kept as it came
            // A quote that repair wrote must pass the quote check on its own.
            NoteItem alone;
            // The item holds this one quote and is given no owner or date, so a refusal points at
            // the quote that repair wrote.
            alone.text = QStringLiteral("claim");
            alone.evidence = {evidence};
            try {
                G::validate({alone}, sources);
            } catch (const NotesFailure &) {
                broken("repair wrote a quote that its source does not hold");
            }
        }
        try {
            // Each item is validated in a list of its own, so one refused item does not hide the
            // result of the others.
            G::validate({repaired}, sources);
            ++passed;
        } catch (const NotesFailure &failure) {
            if (failure.kind() != NotesFailure::Kind::InvalidEvidence
                && failure.kind() != NotesFailure::Kind::UnsupportedAssignment)
                broken("validation failed with a failure of another kind");
        }
    }
    return passed;
}

std::optional<QByteArray> mutateAnswerValues(QByteArrayView bytes, std::mt19937 &random)
{
    NoteResponse answer;
    try {
        answer = decodeJson<NoteResponse>(bytes);
    } catch (const DecodingFailure &) {
        return std::nullopt;
    }
    // Returns 0 to high - 1, and 0 when high is 0 or less, which keeps the distribution's range
    // valid. That 0 is no valid index into an empty list, so items and evidence are filled before
    // they are picked from.
    const auto pick = [&random](qsizetype high) {
        return high <= 0 ? 0 : std::uniform_int_distribution<qsizetype>(0, high - 1)(random);
    };
    const QList<NoteSource> &sources = groundingSources();
    const auto transcriptPiece = [&]() {
        const qsizetype first = pick(sources.size());
        QString text = sources[first].text;
        // Each further source joins with a chance of one in three, so two more follow about once
        // in nine times.
        for (qsizetype next = first + 1; next < sources.size() && pick(3) == 0; ++next)
            text += u' ' + sources[next].text;
        const qsizetype start = pick(text.size());
        // The piece is 1 to 80 UTF-16 units long, so a cut can fall inside an emoji or between a
        // letter and its accent.
        return text.mid(start, pick(80) + 1);
    };
    const QString odd[] = {QString(), QStringLiteral("  "), QStringLiteral("N/A"), QStringLiteral("(.*)"),
        QStringLiteral("[a-z"), QStringLiteral("\\"), QStringLiteral("Ana"), QStringLiteral("bo"),
        QStringLiteral("S3:"), QStringLiteral("\u201C\u201D"), QStringLiteral("\u0301")};
    if (answer.items.isEmpty())
        answer.items.append(NoteItem{});
    const int steps = 1 + static_cast<int>(pick(6));
    // Steps can hit the same quote again and build on each other, for example a fresh piece that
    // is then put in upper case.
    for (int step = 0; step < steps; ++step) {
        NoteItem &item = answer.items[pick(answer.items.size())];
        if (item.evidence.isEmpty())
            item.evidence.append(NoteEvidence{QStringLiteral("S1"), QString()});
        // Case 8 appends to the list this reference points into and may move its elements, so the
        // reference must not be used after that; the next step fetches a new one.
        NoteEvidence &evidence = item.evidence[pick(item.evidence.size())];
        switch (pick(10)) {
        case 0: evidence.quote = transcriptPiece(); break;
        case 1: evidence.quote = QStringLiteral("S%1: \u201C").arg(pick(12)) + transcriptPiece() + u'"'; break;
        case 2:
            evidence.quote.replace(QLatin1Char(' '), pick(2) ? QStringLiteral("\r\n ") : QStringLiteral("\u00A0"));
            break;
        case 3:
            evidence.quote
                = pick(2) ? evidence.quote.toUpper() : evidence.quote.normalized(QString::NormalizationForm_D);
            break;
        case 4: evidence.source = QStringLiteral("S%1").arg(pick(13)); break;
        case 5: item.owner = pick(2) ? odd[pick(std::size(odd))] : transcriptPiece().left(pick(12) + 1); break;
        case 6: item.due = pick(2) ? odd[pick(std::size(odd))] : transcriptPiece().left(pick(12) + 1); break;
        case 7: item.kind = NoteItem::allKinds[static_cast<std::size_t>(pick(3))]; break;
        case 8: item.evidence.append(NoteEvidence{QStringLiteral("S%1").arg(pick(12)), transcriptPiece()}); break;
        // The + 1 allows insertion after the last character and into an empty quote.
        default: evidence.quote.insert(pick(evidence.quote.size() + 1), odd[pick(std::size(odd))]);
        }
    }
    return JsonWriter::encode(answer);
}

} // namespace kolvi::fuzz
