// The fuzz harness under the ordinary build: every committed seed answer,
// then a few thousand deterministic mutations of them, so each CI run goes
// through decoding, repair and validation with odd input too.

#include "GroundingHarness.h"
#include "JsonReader.h"
#include "JsonWriter.h"
#include "NoteResponse.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <random>

using namespace kolvi;

namespace {

QList<QByteArray> seedAnswers()
{
    QList<QByteArray> seeds;
    const QDir corpus(QStringLiteral(KOLVI_FUZZ_CORPUS));
    for (const QString &name : corpus.entryList(QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            seeds.append(file.readAll());
    }
    return seeds;
}

// Pieces that make a mutated answer more likely to decode or to reach the
// interesting corners of repair and validation.
const QList<QByteArray> &tokens()
{
    static const QList<QByteArray> list = {
        R"({"items":[)",
        R"({"kind":"action","text":"T","owner":"Ana","due":"Friday","evidence":[)",
        R"({"source":"S2","quote":")",
        R"("},)",
        "]}",
        "null",
        R"("S1")",
        R"("S5")",
        R"("S12")",
        "S3: ",
        "\xE2\x80\x9C",
        "\xE2\x80\x9D",
        "\\n",
        "\\r\\n",
        "\\u0301",
        "\\ud83d\\ude00",
        "\\u00a0",
        "\xCC\x81",
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE",
        R"("owner":"N/A")",
        R"("due":"")",
        R"("kind":"decision")",
        "I'll ",
        "Banana",
        " will ",
        "  ",
        "\"",
        ",",
        "{",
        "}",
        "[",
        "]",
    };
    return list;
}

QByteArray mutate(QByteArray bytes, const QList<QByteArray> &seeds, std::mt19937 &random)
{
    const auto pick = [&random](qsizetype high) {
        return high <= 0 ? 0 : std::uniform_int_distribution<qsizetype>(0, high - 1)(random);
    };
    const int steps = 1 + static_cast<int>(pick(4));
    for (int step = 0; step < steps; ++step) {
        const qsizetype at = pick(bytes.size() + 1);
        switch (pick(6)) {
        case 0: // flip a bit
            if (!bytes.isEmpty())
                bytes[pick(bytes.size())] ^= static_cast<char>(1 << pick(8));
            break;
        case 1: // a random byte
            bytes.insert(at, static_cast<char>(pick(256)));
            break;
        case 2: // drop a range
            bytes.remove(at, pick(16) + 1);
            break;
        case 3: // repeat a range
            bytes.insert(at, bytes.mid(at, pick(64) + 1));
            break;
        case 4: // a token
            bytes.insert(at, tokens()[pick(tokens().size())]);
            break;
        default: { // splice in part of another seed
            const QByteArray &other = seeds[pick(seeds.size())];
            const qsizetype from = pick(other.size());
            bytes.insert(at, other.mid(from, pick(200) + 1));
        }
        }
    }
    return bytes;
}

// Mutations of the values of a readable answer, so that it stays readable
// and reaches repair and validation: quotes cut from the transcript (across
// sources too), with labels, quotation marks, odd white space, changed case
// or decomposed accents; other source ids; owners and dates that are
// placeholders, blank, pattern characters or parts of quotes. `seed` must
// be a readable answer.
QByteArray mutateValues(const QByteArray &seed, std::mt19937 &random)
{
    NoteResponse answer = decodeJson<NoteResponse>(seed);
    const auto pick = [&random](qsizetype high) {
        return high <= 0 ? 0 : std::uniform_int_distribution<qsizetype>(0, high - 1)(random);
    };
    const QList<NoteSource> &sources = fuzz::groundingSources();
    const auto transcriptPiece = [&]() {
        const qsizetype first = pick(sources.size());
        QString text = sources[first].text;
        for (qsizetype next = first + 1; next < sources.size() && pick(3) == 0; ++next)
            text += u' ' + sources[next].text;
        const qsizetype start = pick(text.size());
        return text.mid(start, pick(80) + 1);
    };
    const QString odd[] = {QString(), QStringLiteral("  "), QStringLiteral("N/A"), QStringLiteral("(.*)"),
        QStringLiteral("[a-z"), QStringLiteral("\\"), QStringLiteral("Ana"), QStringLiteral("bo"),
        QStringLiteral("S3:"), QStringLiteral("\u201C\u201D"), QStringLiteral("\u0301")};
    if (answer.items.isEmpty())
        answer.items.append(NoteItem{});
    const int steps = 1 + static_cast<int>(pick(6));
    for (int step = 0; step < steps; ++step) {
        NoteItem &item = answer.items[pick(answer.items.size())];
        if (item.evidence.isEmpty())
            item.evidence.append(NoteEvidence{QStringLiteral("S1"), QString()});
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
        default: evidence.quote.insert(pick(evidence.quote.size() + 1), odd[pick(std::size(odd))]);
        }
    }
    return JsonWriter::encode(answer);
}

} // namespace

TEST(GroundingFuzzReplay, SeedAnswersGoThroughRepairAndValidation)
{
    const QList<QByteArray> seeds = seedAnswers();
    ASSERT_GE(seeds.size(), 8) << "no seed corpus in " << KOLVI_FUZZ_CORPUS;
    int decoded = 0;
    int passed = 0;
    for (const QByteArray &seed : seeds) {
        const int result = fuzz::runGroundingAnswer(seed);
        decoded += result >= 0 ? 1 : 0;
        passed += std::max(result, 0);
    }
    // The corpus holds good answers as well as broken ones.
    EXPECT_GT(decoded, seeds.size() / 2);
    EXPECT_GT(passed, 5);
}

TEST(GroundingFuzzReplay, MutatedAnswersNeverBreakTheRules)
{
    const QList<QByteArray> seeds = seedAnswers();
    ASSERT_FALSE(seeds.isEmpty());
    std::mt19937 random(3);
    for (int run = 0; run < 2000; ++run)
        fuzz::runGroundingAnswer(mutate(seeds[run % seeds.size()], seeds, random));
    QList<QByteArray> readable;
    for (const QByteArray &seed : seeds) {
        if (fuzz::runGroundingAnswer(seed) >= 0)
            readable.append(seed);
    }
    int passed = 0;
    for (int run = 0; run < 3000; ++run) {
        const QByteArray input = mutateValues(readable[run % readable.size()], random);
        const int result = fuzz::runGroundingAnswer(input);
        ASSERT_GE(result, 0) << "a re-encoded answer did not decode: " << input.toStdString();
        passed += result;
    }
    // Some mutated items still pass every check; the rest were refused.
    EXPECT_GT(passed, 100);
}
