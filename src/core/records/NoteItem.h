#pragma once

#include "json/JsonEnum.h"
#include "records/NoteEvidence.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace kolvi {

class JsonObject;
class JsonWriter;

// One point of a notes draft: a summary point, a decision or a to-do.
struct NoteItem {
    // Also the order of the draft's sections.
    enum class Kind { Summary, Decision, Action };
    static constexpr std::array<Kind, 3> allKinds{Kind::Summary, Kind::Decision, Kind::Action};

    static QString rawValue(Kind kind);
    // Exactly "summary", "decision" or "action"; anything else is no kind.
    static std::optional<Kind> kindFromRawValue(const QString &text);

    Kind kind = Kind::Summary;
    QString text;
    std::optional<QString> owner; // who is to do it
    std::optional<QString> due;   // when it is due, as the transcript says it
    QList<NoteEvidence> evidence;

    // kind|text|owner|due, an absent owner or due written as the empty text.
    QString id() const;

    void toJson(JsonWriter &writer) const;
    static NoteItem fromJson(const JsonObject &object);

    friend bool operator==(const NoteItem &, const NoteItem &);
};

template <>
struct JsonEnum<NoteItem::Kind> {
    static QString text(NoteItem::Kind kind) { return NoteItem::rawValue(kind); }
    static std::optional<NoteItem::Kind> fromText(const QString &text) { return NoteItem::kindFromRawValue(text); }
    static QString allowed() { return QStringLiteral("summary, decision or action"); }
};

} // namespace kolvi
