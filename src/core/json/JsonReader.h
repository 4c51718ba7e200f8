#pragma once

#include "base/Failure.h"
#include "base/Timestamp.h"
#include "json/JsonEnum.h"

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

namespace simdjson::dom {
class parser;
}

namespace kolvi {

// A JSON text or value that does not have the form a record requires. The
// message names the offending member by its path ("turns[3].speaker").
class DecodingFailure : public Failure {
public:
    enum class Problem {
        Syntax,
        Missing,
        Null,
        NotText,
        NotNumber,
        NotWholeNumber,
        NotBoolean,
        NotList,
        NotObject,
        NotUuid,
        InvalidValue,
    };

    DecodingFailure(Problem problem, QString detail = {});

    Problem problem() const noexcept { return m_problem; }
    const QString &path() const noexcept { return m_path; }

    void prependKey(std::string_view key);
    void prependIndex(qsizetype index);

private:
    void rebuildMessage();

    Problem m_problem;
    QString m_detail;
    QString m_path;
};

class JsonObject;
class JsonArray;
struct JsonMember;

// A member name prepared for JsonValue::findMembers(): its bytes also
// zero-padded to a fixed width, with a mask of the bytes that are its own,
// so that a name up to that long is compared in a few loads instead of byte
// by byte.
class JsonName {
public:
    static constexpr std::size_t width = 16;

    constexpr JsonName(std::string_view name)
        : m_text(name)
    {
        if (name.size() <= width) {
            for (std::size_t i = 0; i < name.size(); ++i) {
                m_padded[i] = name[i];
                m_mask[i] = char(0xFF);
            }
        }
    }

    constexpr std::string_view text() const { return m_text; }
    // The name and zeros after it, `width` bytes (only when it fits).
    constexpr const char *padded() const { return m_padded; }
    // 0xFF for each byte of the name, then zeros (only when it fits).
    constexpr const char *mask() const { return m_mask; }

private:
    std::string_view m_text;
    char m_padded[width] = {};
    char m_mask[width] = {};
};

// Strict readers over a parsed document. They are small handles into the
// parser's storage, valid while the JsonParser that made them is alive and has
// not parsed another text.
//
// The rules every record follows: a missing or null required member, a value
// of the wrong JSON type, a malformed UUID or a fractional integer fails the
// whole value; a missing or null optional member reads as absent; members
// nobody asks for are ignored. Texts are kept exactly, a leading U+FEFF
// included. Plain digits beyond 64-bit integers (other writers' whole-number
// doubles) read as the nearest double, and as out of range for an integer.
class JsonValue {
public:
    // What a value is, for readers of data whose shape is not fixed. A
    // whole number that fits 64 bits is Integer; any other number is Number.
    enum class Type { Null, Boolean, Integer, Number, Text, List, Object };
    Type type() const;

    bool isNull() const;
    QString toText() const;
    // The text as stored, in UTF-8 (valid as long as the document is), for
    // readers that keep texts in UTF-8 themselves.
    std::string_view toUtf8() const;
    // The same for short texts that repeat through a document (speaker
    // labels and names): equal ones share one buffer instead of each taking
    // its own.
    QString toLabel() const;
    // For readers that take another path for anything unusual: the text, or
    // the number (whole or not), when the value is one; false, with nothing
    // thrown and the argument left as it was, when it is not.
    bool readUtf8(std::string_view &text) const;
    bool readNumber(double &number) const;
    double toNumber() const;
    qint64 toInteger() const;
    bool toBoolean() const;
    QUuid toUuid() const;
    Timestamp toDate() const { return Timestamp(toNumber()); }
    JsonObject toObject() const;
    JsonArray toArray() const;

    // For readers of many small objects of one shape (the turns of a long
    // transcript): the first member named by each of `names` (at most 32),
    // found in one pass over the object's members. Bit i of `found` is set
    // when names[i] is there, and members[i] then holds its value; later
    // repeats are ignored, as every reader ignores them, and so are members
    // named by none. False when the value is not an object. The names are
    // tried in their order after the last one found, which is how our
    // writer puts them.
    bool findMembers(const JsonName *names, std::size_t count, JsonMember *members, unsigned &found) const;

    // Texts, numbers, UUIDs, dates, lists and records (types with
    // `static T fromJson(const JsonObject &)`).
    template <class T>
    T to() const;

    struct Ref {
        const void *document = nullptr;
        std::size_t index = 0;
    };
    explicit JsonValue(Ref ref)
        : m_ref(ref)
    {
    }

private:
    Ref m_ref;
};

// One member found by JsonValue::findMembers(), read when it is a text or a
// number. Plain data that is left as it is until findMembers() fills it: a
// reader of many small objects keeps a few on its stack for each.
struct JsonMember {
    enum class Kind : unsigned char { Null, Text, Number, Other };
    Kind kind;
    const char *textData; // a text's UTF-8, valid as long as the document is
    std::size_t textSize;
    double number;        // a number, whole or not, as the nearest double

    std::string_view text() const { return std::string_view(textData, textSize); }
};

class JsonArray {
public:
    explicit JsonArray(JsonValue::Ref ref)
        : m_ref(ref)
    {
    }

    qsizetype size() const;

    // Calls f(JsonValue) for each element in order; a failure inside names
    // the element's index.
    template <class F>
    void forEach(F &&f) const;

    template <class T>
    QList<T> toList() const
    {
        QList<T> list;
        list.reserve(size());
        forEach([&list](const JsonValue &element) { list.append(element.to<T>()); });
        return list;
    }

private:
    using Visitor = void (*)(void *context, JsonValue::Ref element);
    void visit(Visitor visitor, void *context) const;

    JsonValue::Ref m_ref;
};

class JsonObject {
public:
    explicit JsonObject(JsonValue::Ref ref)
        : m_ref(ref)
    {
    }

    // The member, or nothing when it is missing or null.
    std::optional<JsonValue> optional(std::string_view key) const;
    // The member; a missing or null one fails.
    JsonValue required(std::string_view key) const;
    // The member even when it is null; nothing only when it is missing.
    std::optional<JsonValue> member(std::string_view key) const;

    qsizetype size() const;
    // Calls f(std::string_view key, JsonValue value) for each member in the
    // order of the text, repeated keys included.
    template <class F>
    void forEachMember(F &&f) const;

    // required() names a member that is missing or null itself; a failure
    // inside its value is given the member's name here.
    template <class T>
    T get(std::string_view key) const
    {
        const JsonValue value = required(key);
        return at(key, [&value] { return value.to<T>(); });
    }

    template <class T>
    std::optional<T> getOptional(std::string_view key) const
    {
        return at(key, [this, key]() -> std::optional<T> {
            if (auto v = optional(key))
                return v->to<T>();
            return std::nullopt;
        });
    }

    QString getLabel(std::string_view key) const
    {
        const JsonValue value = required(key);
        return at(key, [&value] { return value.toLabel(); });
    }

    // Every member of a JSON object whose values are all texts.
    QMap<QString, QString> toTextMap() const;

private:
    using MemberVisitor = void (*)(void *context, std::string_view key, JsonValue::Ref value);
    void visitMembers(MemberVisitor visitor, void *context) const;

    template <class F>
    auto at(std::string_view key, F &&read) const -> decltype(read())
    {
        try {
            return read();
        } catch (DecodingFailure &failure) {
            failure.prependKey(key);
            throw;
        }
    }

    JsonValue::Ref m_ref;
};

// One strict JSON parser. Keep one per thread and reuse it: it keeps its
// buffers between documents.
class JsonParser {
public:
    JsonParser();
    ~JsonParser();
    JsonParser(const JsonParser &) = delete;
    JsonParser &operator=(const JsonParser &) = delete;

    // Parses a complete JSON text (UTF-8, validated). Throws DecodingFailure.
    JsonValue parse(QByteArrayView text);

    // The same for a buffer that has at least paddingBytes() readable bytes
    // after its end, which spares a copy.
    JsonValue parsePadded(const char *data, std::size_t size);
    static std::size_t paddingBytes();

private:
    std::unique_ptr<simdjson::dom::parser> m_parser;
};

template <class T>
struct IsJsonList : std::false_type {};
template <class T>
struct IsJsonList<QList<T>> : std::true_type {
    using Element = T;
};

template <class T>
T JsonValue::to() const
{
    if constexpr (std::is_same_v<T, QString>)
        return toText();
    else if constexpr (std::is_same_v<T, bool>)
        return toBoolean();
    else if constexpr (std::is_same_v<T, double>)
        return toNumber();
    else if constexpr (std::is_same_v<T, qint64>)
        return toInteger();
    else if constexpr (std::is_same_v<T, QUuid>)
        return toUuid();
    else if constexpr (std::is_same_v<T, Timestamp>)
        return toDate();
    else if constexpr (std::is_same_v<T, QMap<QString, QString>>)
        return toObject().toTextMap();
    else if constexpr (IsJsonList<T>::value)
        return toArray().toList<typename IsJsonList<T>::Element>();
    else if constexpr (requires(const JsonArray &array) { T::fromJson(array); })
        return T::fromJson(toArray()); // a list type of its own
    else if constexpr (std::is_enum_v<T>) {
        if (const auto value = JsonEnum<T>::fromText(toText()))
            return *value;
        throw DecodingFailure(DecodingFailure::Problem::InvalidValue,
                              QStringLiteral("expected ") + JsonEnum<T>::allowed());
    }
    else
        return T::fromJson(toObject());
}

template <class F>
void JsonArray::forEach(F &&f) const
{
    qsizetype index = 0;
    auto call = [&f, &index](JsonValue::Ref element) {
        try {
            f(JsonValue(element));
        } catch (DecodingFailure &failure) {
            failure.prependIndex(index);
            throw;
        }
        ++index;
    };
    visit([](void *context, JsonValue::Ref element) { (*static_cast<decltype(call) *>(context))(element); },
          &call);
}

template <class F>
void JsonObject::forEachMember(F &&f) const
{
    visitMembers(
        [](void *context, std::string_view key, JsonValue::Ref value) {
            (*static_cast<F *>(context))(key, JsonValue(value));
        },
        &f);
}

// Parses `text` and reads one record of type T from it.
template <class T>
T decodeJson(QByteArrayView text)
{
    JsonParser parser;
    return parser.parse(text).to<T>();
}

} // namespace kolvi
