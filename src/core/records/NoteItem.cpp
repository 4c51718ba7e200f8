/*
 * Converts note items to and from JSON through one member table, turns kinds into their stored
 * words and back, and builds an item's id from its contents.
 */
#include "records/NoteItem.h"

#include "json/JsonRecord.h"
#include "text/TextEquality.h"


namespace kolvi {
namespace {

constexpr auto fields = std::tuple{
    json::field("due", &NoteItem::due),
    json::field("evidence", &NoteItem::evidence),
    json::field("kind", &NoteItem::kind),
    json::field("owner", &NoteItem::owner),
    json::field("text", &NoteItem::text),
};

} // namespace

QString NoteItem::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::Summary: return QStringLiteral("summary");
    case Kind::Decision: return QStringLiteral("decision");
    case Kind::Action: return QStringLiteral("action");
    }
    return {};
}

std::optional<NoteItem::Kind> NoteItem::kindFromRawValue(const QString &text)
{
    // Searching through rawValue() keeps both directions on one set of words. The match is
    // case-sensitive, so "Action" gives nothing.
    for (const Kind kind : allKinds) {
        if (text == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

QString NoteItem::id() const
{
    // An action "Send plan" for "Ana" with no due text gives "action|Send plan|Ana|". The evidence
    // takes no part, so items differing only there share an id.
    return rawValue(kind) + u'|' + text + u'|' + owner.value_or(QString()) + u'|' + due.value_or(QString());
}

void NoteItem::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

NoteItem NoteItem::fromJson(const JsonObject &object)
{
    return json::read<NoteItem>(object, fields);
}

bool operator==(const NoteItem &a, const NoteItem &b)
{
    return a.kind == b.kind && textEquals(a.text, b.text) && textEquals(a.owner, b.owner)
        && textEquals(a.due, b.due) && a.evidence == b.evidence;
}

} // namespace kolvi
