#include "GroundingHarness.h"

#include "JsonReader.h"
#include "Meeting.h"
#include "NoteGrounding.h"
#include "NoteResponse.h"
#include "NotesFailure.h"

#include <cstdio>
#include <cstdlib>

namespace kolvi::fuzz {
namespace {

namespace G = NoteGrounding;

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
    QString longTurn;
    for (int i = 0; i < 60; ++i)
        longTurn += QStringLiteral("Item %1: the caf\u00E9 budget \U0001F4B6 moves to Q%2. ").arg(i).arg(i % 4 + 1);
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
    NoteResponse answer;
    try {
        answer = decodeJson<NoteResponse>(bytes);
    } catch (const DecodingFailure &) {
        return -1;
    }
    const QList<NoteSource> &sources = groundingSources();
    const QList<NoteItem> cleaned = G::normalizeMissingAssignments(answer.items);
    if (cleaned.size() != answer.items.size())
        broken("placeholder removal changed the number of items");
    int passed = 0;
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const NoteItem &given = answer.items[i];
        const NoteItem &item = cleaned[i];
        if (item.kind != given.kind || item.text != given.text || item.evidence != given.evidence
            || (item.owner && item.owner != given.owner) || (item.due && item.due != given.due))
            broken("placeholder removal changed more than owners and dates");

        const NoteItem repaired = G::repairEvidence(item, sources, 3, 4);
        if (repaired.kind != item.kind || repaired.text != item.text || repaired.owner != item.owner
            || repaired.due != item.due)
            broken("repair changed more than the quotes");
        if (repaired.evidence.size() < item.evidence.size())
            broken("repair lost a quote");
        for (const NoteEvidence &evidence : repaired.evidence) {
            if (item.evidence.contains(evidence))
                continue; // kept as it came
            // A quote that repair wrote must pass the quote check on its own.
            NoteItem alone;
            alone.text = QStringLiteral("claim");
            alone.evidence = {evidence};
            try {
                G::validate({alone}, sources);
            } catch (const NotesFailure &) {
                broken("repair wrote a quote that its source does not hold");
            }
        }
        try {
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

} // namespace kolvi::fuzz
