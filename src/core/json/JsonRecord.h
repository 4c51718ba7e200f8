#pragma once

#include "json/JsonReader.h"
#include "json/JsonWriter.h"

#include <QString>

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace kolvi::json {

// A record's JSON form is one table of fields: each names its key and the
// member it holds. Writing goes through the table in order, so the table
// lists keys in sorted order (the writer checks); reading looks each key up.
// A member of type std::optional<T> is optional (left out when absent, absent
// when missing or null); any other member is required.
template <class Record, class Member>
struct Field {
    std::string_view key;
    Member Record::*member;
    // For short texts that repeat across a document (speaker labels): equal
    // values share one buffer once read.
    bool shared = false;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member)
{
    return {key, member};
}

template <class Record>
constexpr Field<Record, QString> sharedText(std::string_view key, QString Record::*member)
{
    return {key, member, true};
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Value = T;
};

template <class Record, class... Fields>
void write(JsonWriter &writer, const Record &record, const std::tuple<Fields...> &fields)
{
    writer.beginObject();
    std::apply([&](const auto &...f) { (writer.field(f.key, record.*(f.member)), ...); }, fields);
    writer.endObject();
}

template <class Record, class Member>
void readField(const JsonObject &object, Record &record, const Field<Record, Member> &f)
{
    if constexpr (IsOptional<Member>::value)
        record.*(f.member) = object.getOptional<typename IsOptional<Member>::Value>(f.key);
    else if constexpr (std::is_same_v<Member, QString>)
        record.*(f.member) = f.shared ? object.getLabel(f.key) : object.get<QString>(f.key);
    else
        record.*(f.member) = object.get<Member>(f.key);
}

template <class Record, class... Fields>
Record read(const JsonObject &object, const std::tuple<Fields...> &fields)
{
    Record record;
    std::apply([&](const auto &...f) { (readField(object, record, f), ...); }, fields);
    return record;
}

} // namespace kolvi::json
