/*
 * Turns a failure kind and its detail into the sentence handed to the Failure base. Only the two
 * kinds that reject generated content put the detail in the text; the other three sentences are
 * fixed.
 */
#include "notes/NotesFailure.h"

namespace kolvi {
namespace {

QString sentence(NotesFailure::Kind kind, const QString &detail)
{
    switch (kind) {
    case NotesFailure::Kind::InvalidEvidence:
        return QStringLiteral("Generated notes failed the source check: ") + detail
            + QStringLiteral(". The previous draft was kept.");
    case NotesFailure::Kind::UnsupportedAssignment:
        return QStringLiteral("The model assigned an unsupported owner or date: ") + detail
            + QStringLiteral(". The previous draft was kept.");
    case NotesFailure::Kind::EmptyTranscript:
        return QStringLiteral("A timestamped transcript is needed before generating notes.");
    case NotesFailure::Kind::Incomplete:
        return QStringLiteral("The model did not finish its structured response. The previous draft was kept.");
    case NotesFailure::Kind::SourceChanged:
        return QStringLiteral(
            "The transcript changed during generation. Generate notes again using the updated transcript.");
    }
    // Reached only by a value outside the enumerators. As the switch has no default label,
    // compilers can warn when a new kind lacks its case.
    return {};
}

} // namespace

// The base is built before the members, so the sentence is made from the parameters, not from
// m_kind and m_detail.
NotesFailure::NotesFailure(Kind kind, const QString &detail)
    : Failure(sentence(kind, detail))
    , m_kind(kind)
    , m_detail(detail)
{
}

} // namespace kolvi
