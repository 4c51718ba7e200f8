/*
 * Picks the single card that tells how the speech engine is getting ready. choose() goes by
 * priority: a model download or its failure comes first, then the slow-transcripts warning, then
 * the plain engine state from status(). The helpers build each card by value, and only download()
 * fills in the amount and the fraction.
 */
#include "EngineStripCard.h"

#include "PlatformTexts.h"

#include <QtGlobal>

#include <cmath>

namespace kolvi {

namespace {

// Leaves amount empty and fraction at 0, which suits the cards without a bar.
EngineStripCard card(EngineStripCard::Kind kind, EngineStripCard::Icon icon, QString title, QString detail)
{
    EngineStripCard result;
    result.kind = kind;
    result.icon = icon;
    result.title = std::move(title);
    result.detail = std::move(detail);
    return result;
}

EngineStripCard download(double fraction)
{
    using Card = EngineStripCard;
    Card result = card(Card::Kind::Download, Card::Icon::None, QStringLiteral("Downloading the speech model"),
                       platformText(PlatformText::SpeechModelDownloadNote));
    // The bar and the amount never leave 0…1, whatever the fraction.
    result.fraction = qBound(0.0, fraction, 1.0);
    // Truncated, so the full size appears only when the bar is full: 0.5 gives 403.5 and shows
    // "403 of 807 MB", while 0.999 gives 806.
    const auto megabytes = static_cast<long long>(std::trunc(result.fraction * Card::modelMegabytes));
    result.amount = QStringLiteral("%1 of %2 MB").arg(megabytes).arg(Card::modelMegabytes);
    return result;
}

EngineStripCard status(const EngineState &speech)
{
    using Card = EngineStripCard;
    using State = EngineState::Kind;
    // Missing and Failed show the engine's own text as the detail; the other states have fixed
    // wording.
    switch (speech.kind()) {
    case State::Ready:
        return card(Card::Kind::Status, Card::Icon::Ready, QStringLiteral("Speech engine ready"),
                    QStringLiteral("Live transcripts will work as soon as you record."));
    case State::Missing:
        return card(Card::Kind::Status, Card::Icon::Attention, QStringLiteral("Speech engine files not found"),
                    speech.text());
    case State::Failed:
        return card(Card::Kind::Status, Card::Icon::Attention, QStringLiteral("The speech engine didn't start"),
                    speech.text());
    case State::Stopped:
        return card(Card::Kind::Status, Card::Icon::Attention, QStringLiteral("Speech engine is off"),
                    QStringLiteral("It starts with the app. You can also start it in Settings."));
    // Both fall through to the spinner card after the switch.
    case State::Unknown:
    case State::Starting:
        break;
    }
    return card(Card::Kind::Status, Card::Icon::Spinner, QStringLiteral("Starting the speech engine in the background"),
                QStringLiteral("You can continue; recording works while it starts."));
}

} // namespace

EngineStripCard EngineStripCard::choose(const ModelState &models, const EngineState &speech, bool transcriptsSlow,
                                        bool capable)
{
    // While models download or after that failed, the engine's own state stays hidden; the three
    // other kinds go on to the checks below.
    switch (models.kind()) {
    case ModelState::Kind::Downloading:
        return download(models.fraction());
    case ModelState::Kind::Failed:
        return card(Kind::Failure, Icon::Attention, QStringLiteral("Speech model not downloaded"), models.text());
    case ModelState::Kind::NotNeeded:
    case ModelState::Kind::Missing:
    case ModelState::Kind::Ready:
        break;
    }
    // The warning needs a ready engine. In any other state the status card is shown instead, so a
    // stopped or failed engine is not hidden behind a remark about speed.
    if (transcriptsSlow && speech.is(EngineState::Kind::Ready)) {
        return card(Kind::Slow, Icon::Tortoise,
                    platformText(capable ? PlatformText::SlowTranscriptsTitle : PlatformText::SlowComputerTitle),
                    platformText(PlatformText::SlowTranscriptsDetail));
    }
    return status(speech);
}

} // namespace kolvi
