/*
 * Builds meeting records for tests: a small one with fixed values, a long one with texts drawn
 * from a seeded generator, and variants of the small one whose texts carry invisible characters.
 * forEveryText() is the one place that knows where a record keeps its texts, and both everyText()
 * and the variants rest on it. Its order of visits is therefore part of what tests see, and a text
 * it does not visit is left out of both.
 */
#include "MeetingFixtures.h"

#include <random>
#include <utility>

namespace kolvi::fixtures {

QUuid fixedUuid(int n)
{
    // Pads `n` with zeros to the twelve digits of the last group, in decimal: 42 ends in
    // 000000000042. The 4 and the 8 that start the third and fourth groups are the version and
    // variant marks of a random UUID.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The evidence, owner and due date come by value and are moved into the item. An owner or due date
// left out stays unset, which is not the same as an empty text.
NoteItem noteItem(NoteItem::Kind kind, const char *text, QList<NoteEvidence> evidence, std::optional<QString> owner,
                  std::optional<QString> due)
{
    NoteItem item;
    item.kind = kind;
    item.text = QString::fromUtf8(text);
    item.owner = std::move(owner);
    item.due = std::move(due);
    item.evidence = std::move(evidence);
    return item;
}

// The parts refer to each other and must be changed together: sources S1 and S2 take their ids,
// times and texts from the first two turns, and the points of the notes name those sources in
// their evidence.
Meeting fullMeeting()
{
    Meeting meeting;
    meeting.id = fixedUuid(1);
    meeting.title = QStringLiteral("Budget review \u00B7 Q3 \"final\"");
    // A double holds this fraction exactly, as it does those of the other times in this record
    // (.5, .25, .875, .75), so the literals themselves bring in no rounding.
    meeting.createdAt = Timestamp(757'382'400.125);
    meeting.notes = QStringLiteral("Line one\nLine two\twith a tab and a backslash \\ and Jos\u00E9");
    meeting.audioFilename = QStringLiteral("meeting.wav");
    meeting.status = QStringLiteral("Audio saved \u00B7 live transcript");
    meeting.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 0"), QStringLiteral("Ana")},
                                                  {QStringLiteral("Speaker 1"), QStringLiteral("Zo\u00EB")}};
    // The source needs a value before the lines below write through it; using the arrow on an
    // empty optional is undefined.
    meeting.source = MeetingSource();
    meeting.source->provider = QStringLiteral("googlecalendar");
    meeting.source->accountID = QStringLiteral("acct-1");
    meeting.source->containerID = QStringLiteral("primary");
    meeting.source->recordID = QStringLiteral("evt|42");
    meeting.source->importedAt = Timestamp(757'300'000.5);
    meeting.source->sourceURL = QStringLiteral("https://calendar.example/event?id=42&x=1");
    meeting.source->scheduledStart = QStringLiteral("2025-01-01T10:00:00Z");
    meeting.source->scheduledEnd = QStringLiteral("2025-01-01T11:00:00Z");
    meeting.source->cancelled = false;
    // The emoji lies outside the basic plane and takes two UTF-16 units.
    meeting.importedContent = QStringLiteral("Imported text with an emoji \U0001F600 and a control \u0001 char");
    meeting.attendees = QList<QString>{QStringLiteral("ana@example.com"), QStringLiteral("Zo\u00EB")};

    TranscriptTurn first(fixedUuid(10), 0.25, 4.5, QStringLiteral("Speaker 0"),
                         QStringLiteral("We agreed on the budget."));
    TranscriptTurn second(fixedUuid(11), 5.0, 9.875, QStringLiteral("Speaker 1"),
                          QStringLiteral("Zo\u00EB will send the report by Friday."));
    // Only the edited text has the word "final", so the quote given for S2 below occurs in this
    // one and not in the original.
    second.editedText = QStringLiteral("Zo\u00EB will send the final report by Friday.");
    // The turn with an empty original text; no source of the notes points to it.
    // fullMeetingWithFormatCharacters() finds it by its position, so it must stay third.
    TranscriptTurn third(fixedUuid(12), 10.0, 10.5, QStringLiteral("Unassigned"), QString());
    meeting.turns = {first, second, third};

    GeneratedNotes notes;
    notes.sources = {
        NoteSource{QStringLiteral("S1"), first.id, first.start, first.end, QStringLiteral("Ana"), first.text()},
        NoteSource{QStringLiteral("S2"), second.id, second.start, second.end, QStringLiteral("Zo\u00EB"),
                   second.text()},
    };
    NoteItem decision;
    decision.kind = NoteItem::Kind::Decision;
    decision.text = QStringLiteral("The budget is approved.");
    decision.evidence = {NoteEvidence{QStringLiteral("S1"), QStringLiteral("agreed on the budget")}};
    NoteItem action;
    action.kind = NoteItem::Kind::Action;
    action.text = QStringLiteral("Send the final report.");
    action.owner = QStringLiteral("Zo\u00EB");
    action.due = QStringLiteral("Friday");
    action.evidence = {NoteEvidence{QStringLiteral("S2"), QStringLiteral("send the final report by Friday")}};
    notes.items = {decision, action};
    // Not computed from the turns: changing a turn leaves it as it is.
    notes.transcriptHash = QString(64, QLatin1Char('a'));
    notes.model = QStringLiteral("Qwen3.5-4B Q4_K_M");
    notes.createdAt = Timestamp(757'382'999.75);
    notes.chunks = 1;
    notes.promptVersion = GeneratedNotes::currentPromptVersion;
    notes.droppedItems = 2;
    meeting.generatedNotes = notes;
    return meeting;
}

QStringList formatCharacterRuns()
{
    // Written as escapes, because the characters themselves would not show in an editor.
    return {
        QStringLiteral("\uFEFF"),
        QStringLiteral("\uFEFF\uFEFF"),
        QStringLiteral("\uFEFF\u200B\uFEFF"),
        QStringLiteral("\u200B"),
        QStringLiteral("\u200C\u200D"),
        QStringLiteral("\u2060"),
        QStringLiteral("\u00AD"),
        QStringLiteral("\u200E\u200F\u061C"),
        QStringLiteral("\u202A\u202B\u202D\u202E\u202C"),
        QStringLiteral("\u2066\u2067\u2068\u2069"),
    };
}

// An optional text that is unset is not visited, while an empty one is, so the number of visits
// depends on the record. `visit` gets a reference to the text itself, except for the speaker
// names, where it gets copies that are put back afterwards.
void forEveryText(Meeting &meeting, const std::function<void(QString &)> &visit)
{
    const auto visitOptional = [&visit](std::optional<QString> &text) {
        if (text)
            visit(*text);
    };
    visit(meeting.title);
    visit(meeting.notes);
    visitOptional(meeting.audioFilename);
    visit(meeting.status);
    if (meeting.speakerNames) {
        // The keys of a map cannot be changed in place, so a new map is filled from the visited
        // copies and replaces the old one. If `visit` makes two labels equal, the later name wins
        // and the map gets shorter.
        QMap<QString, QString> names;
        for (auto it = meeting.speakerNames->cbegin(); it != meeting.speakerNames->cend(); ++it) {
            QString label = it.key();
            QString name = it.value();
            visit(label);
            visit(name);
            names.insert(label, name);
        }
        meeting.speakerNames = names;
    }
    if (meeting.source) {
        MeetingSource &source = *meeting.source;
        visit(source.provider);
        visit(source.accountID);
        visit(source.containerID);
        visit(source.recordID);
        visitOptional(source.sourceURL);
        visitOptional(source.scheduledStart);
        visitOptional(source.scheduledEnd);
    }
    visitOptional(meeting.importedContent);
    if (meeting.attendees) {
        for (QString &attendee : *meeting.attendees)
            visit(attendee);
    }
    for (TranscriptTurn &turn : meeting.turns) {
        visit(turn.speaker);
        visit(turn.originalText);
        visitOptional(turn.editedText);
    }
    if (meeting.generatedNotes) {
        GeneratedNotes &notes = *meeting.generatedNotes;
        for (NoteItem &item : notes.items) {
            visit(item.text);
            visitOptional(item.owner);
            visitOptional(item.due);
            for (NoteEvidence &evidence : item.evidence) {
                visit(evidence.source);
                visit(evidence.quote);
            }
        }
        for (NoteSource &source : notes.sources) {
            visit(source.id);
            visit(source.speaker);
            visit(source.text);
        }
        visit(notes.transcriptHash);
        visit(notes.model);
        visit(notes.promptVersion);
    }
}

// The counter follows the visits, so a text added to fullMeeting() shifts the treatment of those
// after it. The title (0) gets `run` in front, the notes (1) behind, the audio file name (2) is
// replaced, and the status (3) starts again with `run` in front. The labels of the two speakers
// are visits 4 and 6, which get it behind and in front, so the keys stay different.
Meeting fullMeetingWithFormatCharacters(const QString &run)
{
    Meeting meeting = fullMeeting();
    int index = 0;
    forEveryText(meeting, [&](QString &text) {
        switch (index++ % 3) {
        case 0: text = run + text; break;
        case 1: text += run; break;
        default: text = run;
        }
    });
    // Needs at least three turns in fullMeeting().
    meeting.turns[2].originalText = run;
    return meeting;
}

QStringList everyText(const Meeting &meeting)
{
    QStringList texts;
    // forEveryText() wants a record it may write to, so the texts are collected from a copy.
    Meeting copy = meeting;
    forEveryText(copy, [&texts](QString &text) { texts.append(text); });
    return texts;
}

// All draws come from one generator, so their order matters: a pick() added, removed or moved
// changes the draws after it. With a `turnCount` of 0 the record has no turns, sources or points.
Meeting realisticMeeting(int turnCount, unsigned seed)
{
    // Built once, at the first call. Adding a word widens the range of the draws and so changes
    // the texts for a given seed.
    static const QStringList vocabulary = [] {
        const char *words[] = {
            "the", "we", "budget", "quarter", "should", "review", "customer", "launch", "next", "week",
            "I", "think", "that's", "right", "maybe", "numbers", "team", "design", "already", "update",
            "okay", "so", "and", "it", "to", "for", "with", "on", "about", "plan", "deadline", "Friday",
            "report", "send", "José", "Zoë", "feedback", "roadmap", "migration", "yes", "no", "probably",
        };
        QStringList list;
        for (const char *w : words)
            list.append(QString::fromUtf8(w));
        return list;
    }();

    std::mt19937 random(seed);
    // Both ends are included, so the callers pass the last valid index and not the size.
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    Meeting meeting(QStringLiteral("Weekly sync %1").arg(seed));
    // Neighbouring seeds lie 3600 apart: seed 2 gives 700,007,200.123.
    meeting.createdAt = Timestamp(700'000'000.0 + seed * 3600.0 + 0.123);
    meeting.audioFilename = QStringLiteral("meeting.wav");
    meeting.status = QStringLiteral("Audio saved \u00B7 live transcript");
    meeting.notes = QStringLiteral("Follow up with the design team.");
    meeting.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 0"), QStringLiteral("Me")}};
    meeting.turns.reserve(turnCount);

    double clock = 0.0;
    // Drawn once for the whole meeting. Only "Speaker 0" was given a name above.
    const int speakers = pick(2, 3);
    for (int t = 0; t < turnCount; ++t) {
        QString text;
        const int words = pick(6, 16);
        for (int w = 0; w < words; ++w) {
            if (w > 0)
                text += u' ';
            text += vocabulary[pick(0, static_cast<int>(vocabulary.size()) - 1)];
        }
        text += u'.';
        // Ten words and a draw of 500 give 10 * 0.4 + 0.5 = 4.5. The shortest turn is 2.4 and the
        // longest 7.399.
        const double length = words * 0.4 + pick(0, 999) / 1000.0;
        meeting.turns.append(TranscriptTurn(QUuid::createUuid(), clock, clock + length,
                                            QStringLiteral("Speaker %1").arg(pick(0, speakers - 1)), text));
        // A pause of 0 to 1.5 follows, so turns come in order of time and do not overlap.
        clock += length + pick(0, 1500) / 1000.0;
    }

    GeneratedNotes notes;
    for (qsizetype i = 0; i < meeting.turns.size(); ++i) {
        const TranscriptTurn &turn = meeting.turns[i];
        // Source ids count from 1: the turn at index 0 becomes S1.
        notes.sources.append(NoteSource{QStringLiteral("S%1").arg(i + 1), turn.id, turn.start, turn.end,
                                        meeting.speakerName(turn.speaker), turn.text()});
    }
    // Twelve points, four of each of three kinds, or none without sources: pick(0, -1) would be an
    // invalid range.
    for (int i = 0; i < 12 && !notes.sources.isEmpty(); ++i) {
        NoteItem item;
        item.kind = NoteItem::allKinds[static_cast<std::size_t>(i % 3)];
        item.text = QStringLiteral("Point %1 of the meeting.").arg(i);
        const NoteSource &source = notes.sources[pick(0, static_cast<int>(notes.sources.size()) - 1)];
        // The quote is the start of the source's own text, so it occurs there word for word; a
        // text shorter than 24 is taken whole.
        item.evidence = {NoteEvidence{source.id, source.text.left(24)}};
        notes.items.append(item);
    }
    notes.transcriptHash = QString(64, QLatin1Char('0'));
    notes.model = QStringLiteral("Qwen3.5-4B Q4_K_M");
    notes.createdAt = meeting.createdAt.addingSeconds(4000.5);
    // Rounds up to groups of 40: 800 turns give 20, 801 give 21 and 0 give 0.
    notes.chunks = (turnCount + 39) / 40;
    notes.promptVersion = GeneratedNotes::currentPromptVersion;
    notes.droppedItems = 0;
    meeting.generatedNotes = notes;
    return meeting;
}

} // namespace kolvi::fixtures
