#pragma once

#include "base/Uuid.h"
#include "json/JsonReader.h"

#include <QUuid>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// Reading the members of many small objects of one shape in a single pass
// (the turns and sources of a long transcript), for readers that keep texts
// in UTF-8. Only the usual form is read here: whatever else an object holds
// (a missing, null or mistyped member) makes the reader fall back to the
// record's own reader, which applies the record's rules and throws their
// failures.
namespace kolvi::json {

// Whether two short texts (member names) are the same, compared in line:
// a library call per comparison would cost more than the comparison.
inline bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Calls take(index, value) for the first member named by each of `keys`
// (index into `keys`; later repeats are ignored, as every reader ignores
// them) until take() returns false. Gives the set of keys found as bits
// (bit i for keys[i]), or nothing when `element` is not an object or take()
// refused a value.
template <std::size_t N, class Take>
std::optional<unsigned> readMembers(const JsonValue &element, const std::array<std::string_view, N> &keys, Take &&take)
{
    static_assert(N <= 32);
    if (element.type() != JsonValue::Type::Object)
        return std::nullopt;
    unsigned seen = 0;
    bool usual = true;
    // Our writer puts the members in the order of `keys`, so the key after
    // the last one found is tried first.
    std::size_t next = 0;
    element.toObject().forEachMember([&](std::string_view key, const JsonValue &value) {
        if (!usual)
            return;
        for (std::size_t k = 0; k < N; ++k) {
            const std::size_t i = next + k < N ? next + k : next + k - N;
            if (!sameName(key, keys[i]))
                continue;
            next = i + 1;
            if (!(seen & (1u << i))) {
                seen |= 1u << i;
                usual = take(i, value);
            }
            return;
        }
    });
    return usual ? std::optional<unsigned>(seen) : std::nullopt;
}

// The usual forms of values: false for anything else.
inline bool readNumber(const JsonValue &value, double &number)
{
    return value.readNumber(number);
}

inline bool readText(const JsonValue &value, std::string_view &text)
{
    return value.readUtf8(text);
}

inline bool readUuid(const JsonValue &value, QUuid &id)
{
    std::string_view text;
    if (!value.readUtf8(text))
        return false;
    const std::optional<QUuid> parsed = parseUuid(text);
    if (parsed)
        id = *parsed;
    return parsed.has_value();
}

} // namespace kolvi::json
