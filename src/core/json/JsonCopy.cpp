/*
 * Copies a parsed JSON value to a writer by recursion: scalars go straight across, lists keep
 * their order, and objects are gathered and put in order before they are written.
 */
#include "json/JsonCopy.h"

#include "json/JsonReader.h"
#include "json/JsonWriter.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvi {

void copyJson(JsonWriter &writer, const JsonValue &value)
{
    switch (value.type()) {
    case JsonValue::Type::Null: writer.null(); break;
    case JsonValue::Type::Boolean: writer.boolean(value.toBoolean()); break;
    case JsonValue::Type::Integer: writer.integer(value.toInteger()); break;
    // Integers above the signed 64-bit range come here too: 9223372036854775809 reaches the writer
    // as the double 9223372036854775808.
    case JsonValue::Type::Number: writer.number(value.toNumber()); break;
    case JsonValue::Type::Text: writer.string(value.toText()); break;
    case JsonValue::Type::List:
        writer.beginArray();
        value.toArray().forEach([&writer](const JsonValue &element) { copyJson(writer, element); });
        writer.endArray();
        break;
    case JsonValue::Type::Object: {
        std::vector<std::pair<std::string_view, JsonValue>> members;
        value.toObject().forEachMember(
            [&members](std::string_view key, const JsonValue &member) { members.emplace_back(key, member); });
        // Stable, so that equal keys stay in document order: b:1, a:2, a:3 becomes a:2, a:3, b:1.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        // Drops only adjacent repeats, hence the sort before it; a:2 and b:1 remain.
        members.erase(std::unique(members.begin(), members.end(),
                                  [](const auto &a, const auto &b) { return a.first == b.first; }),
                      members.end());
        writer.beginObject();
        for (const auto &[key, member] : members) {
            writer.key(key);
            copyJson(writer, member);
        }
        writer.endObject();
        break;
    }
    }
}

} // namespace kolvi
