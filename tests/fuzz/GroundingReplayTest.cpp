// The fuzz harness under the ordinary build: every committed seed answer,
// then a few thousand deterministic mutations of them, so each CI run goes
// through decoding, repair and validation with odd input too.

#include "GroundingHarness.h"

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
        const QByteArray input = *fuzz::mutateAnswerValues(readable[run % readable.size()], random);
        const int result = fuzz::runGroundingAnswer(input);
        ASSERT_GE(result, 0) << "a re-encoded answer did not decode: " << input.toStdString();
        passed += result;
    }
    // Some mutated items still pass every check; the rest were refused.
    EXPECT_GT(passed, 100);
}
