#pragma once

#include "base/Uuid.h"
#include "json/JsonReader.h"

#include <QUuid>
#include <QtEndian>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

// Reading the members of many small objects of one shape in a single pass
// (the turns and sources of a long transcript), for readers that keep texts
// in UTF-8. Only the usual form is read here: whatever else an object holds
// (a missing, null or mistyped member) makes the reader fall back to the
// record's own reader, which applies the record's rules and throws their
// failures.
namespace kolvi::json {

// Whether two texts are the same, compared in line for the short ones (a
// library call per comparison costs more than comparing a speaker label).
inline bool sameText(std::string_view a, std::string_view b)
{
    const std::size_t size = a.size();
    if (size != b.size())
        return false;
    const auto load8 = [](const char *bytes) { return qFromUnaligned<std::uint64_t>(bytes); };
    const auto load4 = [](const char *bytes) { return qFromUnaligned<std::uint32_t>(bytes); };
    // Two loads, overlapping when the text is shorter than both together.
    if (size >= 8 && size <= 16)
        return load8(a.data()) == load8(b.data()) && load8(a.data() + size - 8) == load8(b.data() + size - 8);
    if (size >= 4 && size < 8)
        return load4(a.data()) == load4(b.data()) && load4(a.data() + size - 4) == load4(b.data() + size - 4);
    if (size > 16)
        return std::memcmp(a.data(), b.data(), size) == 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Calls take(index, member) for the first member named by each of `names`
// (index into `names`, in the order of `names`; later repeats are ignored, as
// every reader ignores them) until take() returns false. Gives the set of
// names found as bits (bit i for names[i]), or nothing when `element` is not
// an object or take() refused a value.
template <std::size_t N, class Take>
std::optional<unsigned> readMembers(const JsonValue &element, const std::array<JsonName, N> &names, Take &&take)
{
    static_assert(N <= 32);
    std::array<JsonMember, N> members; // filled where found
    unsigned seen = 0;
    if (!element.findMembers(names.data(), N, members.data(), seen))
        return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        if ((seen & (1u << i)) && !take(i, members[i]))
            return std::nullopt;
    }
    return seen;
}

// The usual forms of values: false for anything else.
inline bool readNumber(const JsonMember &member, double &number)
{
    if (member.kind != JsonMember::Kind::Number)
        return false;
    number = member.number;
    return true;
}

inline bool readText(const JsonMember &member, std::string_view &text)
{
    if (member.kind != JsonMember::Kind::Text)
        return false;
    text = member.text();
    return true;
}

inline bool readUuid(const JsonMember &member, QUuid &id)
{
    if (member.kind != JsonMember::Kind::Text)
        return false;
    const std::optional<QUuid> parsed = parseUuid(member.text());
    if (parsed)
        id = *parsed;
    return parsed.has_value();
}

} // namespace kolvi::json
