/*
 * Carries a notes generation error as a kind to branch on, beside the sentence built from it.
 * Callers go through the named factories, which ask for a detail only where the sentence uses one
 * and leave it empty otherwise.
 */
#pragma once

#include "base/Failure.h"

namespace kolvi {

// Errors of notes generation, each with its fixed sentence.
class NotesFailure : public Failure {
public:
    enum class Kind { InvalidEvidence, UnsupportedAssignment, EmptyTranscript, Incomplete, SourceChanged };

    static NotesFailure invalidEvidence(const QString &detail) { return {Kind::InvalidEvidence, detail}; }
    static NotesFailure unsupportedAssignment(const QString &detail) { return {Kind::UnsupportedAssignment, detail}; }
    static NotesFailure emptyTranscript() { return {Kind::EmptyTranscript, {}}; }
    static NotesFailure incomplete() { return {Kind::Incomplete, {}}; }
    static NotesFailure sourceChanged() { return {Kind::SourceChanged, {}}; }

    Kind kind() const noexcept { return m_kind; }
    const QString &detail() const noexcept { return m_detail; }

private:
    // Must stay non-explicit: the factories return braced lists, which cannot call an explicit
    // constructor.
    NotesFailure(Kind kind, const QString &detail);

    Kind m_kind;
    QString m_detail;
};

} // namespace kolvi
