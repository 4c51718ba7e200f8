#include "json/JsonReader.h"

#include "base/Uuid.h"

#include <simdjson.h>

#include <array>
#include <bit>
#include <functional>
#include <string>
#include <cmath>
#include <cstring>
#include <vector>

namespace kolvi {
namespace {

using simdjson::dom::element;

// A JsonValue::Ref is a simdjson element (a document pointer and a tape
// index) kept opaque so that headers need not include simdjson.
static_assert(sizeof(element) == sizeof(JsonValue::Ref));
static_assert(std::is_trivially_copyable_v<element>);
static_assert(sizeof(simdjson::dom::object) == sizeof(JsonValue::Ref));
static_assert(std::is_trivially_copyable_v<simdjson::dom::object>);

element toElement(JsonValue::Ref ref)
{
    return std::bit_cast<element>(ref);
}

JsonValue::Ref toRef(element e)
{
    return std::bit_cast<JsonValue::Ref>(e);
}

simdjson::dom::object toDomObject(JsonValue::Ref ref)
{
    return std::bit_cast<simdjson::dom::object>(ref);
}

QString problemText(DecodingFailure::Problem problem)
{
    using P = DecodingFailure::Problem;
    switch (problem) {
    case P::Syntax: return QStringLiteral("is not valid JSON");
    case P::Missing: return QStringLiteral("is missing");
    case P::Null: return QStringLiteral("is null");
    case P::NotText: return QStringLiteral("is not text");
    case P::NotNumber: return QStringLiteral("is not a number");
    case P::NotWholeNumber: return QStringLiteral("is not a whole number");
    case P::NotBoolean: return QStringLiteral("is not true or false");
    case P::NotList: return QStringLiteral("is not a list");
    case P::NotObject: return QStringLiteral("is not an object");
    case P::NotUuid: return QStringLiteral("is not a UUID");
    case P::InvalidValue: return QStringLiteral("has a value that is not allowed");
    }
    return QStringLiteral("is not readable");
}

// Null and the wrong type are told apart so the message says which it was.
[[noreturn]] void wrongType(element e, DecodingFailure::Problem expected)
{
    if (e.is_null())
        throw DecodingFailure(DecodingFailure::Problem::Null);
    throw DecodingFailure(expected);
}

} // namespace

DecodingFailure::DecodingFailure(Problem problem, QString detail)
    : Failure(QString())
    , m_problem(problem)
    , m_detail(std::move(detail))
{
    rebuildMessage();
}

void DecodingFailure::prependKey(std::string_view key)
{
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    if (m_path.isEmpty())
        m_path = name;
    else if (m_path.startsWith(u'['))
        m_path = name + m_path;
    else
        m_path = name + u'.' + m_path;
    rebuildMessage();
}

void DecodingFailure::prependIndex(qsizetype index)
{
    const QString step = QStringLiteral("[%1]").arg(index);
    m_path = (m_path.isEmpty() || m_path.startsWith(u'[')) ? step + m_path : step + u'.' + m_path;
    rebuildMessage();
}

void DecodingFailure::rebuildMessage()
{
    QString text = QStringLiteral("Could not read the record: ");
    if (m_path.isEmpty())
        text += (m_problem == Problem::Syntax ? QStringLiteral("it ") : QStringLiteral("the value "))
            + problemText(m_problem);
    else
        text += QStringLiteral("\u201C%1\u201D ").arg(m_path) + problemText(m_problem);
    if (!m_detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(m_detail);
    setMessage(text + u'.');
}

JsonValue::Type JsonValue::type() const
{
    using simdjson::dom::element_type;
    switch (toElement(m_ref).type()) {
    case element_type::NULL_VALUE: return Type::Null;
    case element_type::BOOL: return Type::Boolean;
    case element_type::INT64: return Type::Integer;
    case element_type::UINT64:
    case element_type::DOUBLE: return Type::Number;
    case element_type::STRING: return Type::Text;
    case element_type::ARRAY: return Type::List;
    case element_type::OBJECT: return Type::Object;
    }
    return Type::Null;
}

bool JsonValue::isNull() const
{
    return toElement(m_ref).is_null();
}

QString JsonValue::toText() const
{
    const element e = toElement(m_ref);
    std::string_view text;
    if (e.get_string().get(text) != simdjson::SUCCESS)
        wrongType(e, DecodingFailure::Problem::NotText);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString JsonValue::toLabel() const
{
    const element e = toElement(m_ref);
    std::string_view text;
    if (e.get_string().get(text) != simdjson::SUCCESS)
        wrongType(e, DecodingFailure::Problem::NotText);
    if (text.size() > 48)
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));

    // A small direct-mapped cache per thread, keyed by the text's bytes.
    struct Entry {
        std::string bytes;
        QString text;
    };
    thread_local std::array<Entry, 32> cache;
    const std::size_t slot = std::hash<std::string_view>{}(text) % cache.size();
    Entry &entry = cache[slot];
    if (entry.bytes != text) {
        entry.bytes.assign(text);
        entry.text = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return entry.text;
}

double JsonValue::toNumber() const
{
    const element e = toElement(m_ref);
    double number = 0;
    if (e.get_double().get(number) != simdjson::SUCCESS)
        wrongType(e, DecodingFailure::Problem::NotNumber);
    return number;
}

qint64 JsonValue::toInteger() const
{
    const element e = toElement(m_ref);
    switch (e.type()) {
    case simdjson::dom::element_type::INT64:
        return e.get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64:
        throw DecodingFailure(DecodingFailure::Problem::NotWholeNumber, QStringLiteral("too large"));
    case simdjson::dom::element_type::DOUBLE: {
        // 3.0 and 3e2 are whole numbers written another way; 3.5 is not.
        const double d = e.get_double().value_unsafe();
        if (d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            throw DecodingFailure(DecodingFailure::Problem::NotWholeNumber);
        return static_cast<qint64>(d);
    }
    default:
        wrongType(e, DecodingFailure::Problem::NotWholeNumber);
    }
}

bool JsonValue::toBoolean() const
{
    const element e = toElement(m_ref);
    bool value = false;
    if (e.get_bool().get(value) != simdjson::SUCCESS)
        wrongType(e, DecodingFailure::Problem::NotBoolean);
    return value;
}

QUuid JsonValue::toUuid() const
{
    const element e = toElement(m_ref);
    std::string_view text;
    if (e.get_string().get(text) != simdjson::SUCCESS)
        wrongType(e, DecodingFailure::Problem::NotUuid);
    const auto id = parseUuid(text);
    if (!id)
        throw DecodingFailure(DecodingFailure::Problem::NotUuid);
    return *id;
}

JsonObject JsonValue::toObject() const
{
    const element e = toElement(m_ref);
    if (!e.is_object())
        wrongType(e, DecodingFailure::Problem::NotObject);
    return JsonObject(m_ref);
}

JsonArray JsonValue::toArray() const
{
    const element e = toElement(m_ref);
    if (!e.is_array())
        wrongType(e, DecodingFailure::Problem::NotList);
    return JsonArray(m_ref);
}

qsizetype JsonArray::size() const
{
    const auto array = toElement(m_ref).get_array().value_unsafe();
    // simdjson saturates its stored count at 0xFFFFFF; count by hand then.
    const std::size_t stored = array.size();
    if (stored < 0xFFFFFF)
        return static_cast<qsizetype>(stored);
    qsizetype count = 0;
    for ([[maybe_unused]] element e : array)
        ++count;
    return count;
}

void JsonArray::visit(Visitor visitor, void *context) const
{
    const auto array = toElement(m_ref).get_array().value_unsafe();
    for (element e : array)
        visitor(context, toRef(e));
}

std::optional<JsonValue> JsonObject::optional(std::string_view key) const
{
    element member;
    if (toDomObject(m_ref).at_key(key).get(member) != simdjson::SUCCESS || member.is_null())
        return std::nullopt;
    return JsonValue(toRef(member));
}

JsonValue JsonObject::required(std::string_view key) const
{
    element member;
    if (toDomObject(m_ref).at_key(key).get(member) != simdjson::SUCCESS) {
        DecodingFailure failure(DecodingFailure::Problem::Missing);
        failure.prependKey(key);
        throw failure;
    }
    if (member.is_null()) {
        DecodingFailure failure(DecodingFailure::Problem::Null);
        failure.prependKey(key);
        throw failure;
    }
    return JsonValue(toRef(member));
}

std::optional<JsonValue> JsonObject::member(std::string_view key) const
{
    element value;
    if (toDomObject(m_ref).at_key(key).get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return JsonValue(toRef(value));
}

qsizetype JsonObject::size() const
{
    qsizetype count = 0;
    for ([[maybe_unused]] const auto field : toDomObject(m_ref))
        ++count;
    return count;
}

void JsonObject::visitMembers(MemberVisitor visitor, void *context) const
{
    for (const auto field : toDomObject(m_ref))
        visitor(context, field.key, toRef(field.value));
}

QMap<QString, QString> JsonObject::toTextMap() const
{
    QMap<QString, QString> map;
    for (const auto field : toDomObject(m_ref)) {
        const std::string_view key = field.key;
        try {
            map.insert(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                       JsonValue(toRef(field.value)).toText());
        } catch (DecodingFailure &failure) {
            failure.prependKey(key);
            throw;
        }
    }
    return map;
}

JsonParser::JsonParser()
    : m_parser(std::make_unique<simdjson::dom::parser>())
{
}

JsonParser::~JsonParser() = default;

std::size_t JsonParser::paddingBytes()
{
    return simdjson::SIMDJSON_PADDING;
}

JsonValue JsonParser::parse(QByteArrayView text)
{
    element root;
    // An empty view may carry no pointer at all, which the parser copies from.
    const char *data = text.data() ? text.data() : "";
    const auto error = m_parser->parse(data, static_cast<std::size_t>(text.size()), true).get(root);
    if (error != simdjson::SUCCESS)
        throw DecodingFailure(DecodingFailure::Problem::Syntax, QString::fromLatin1(simdjson::error_message(error)));
    return JsonValue(toRef(root));
}

JsonValue JsonParser::parsePadded(const char *data, std::size_t size)
{
    element root;
    const auto error = m_parser->parse(data, size, false).get(root);
    if (error != simdjson::SUCCESS)
        throw DecodingFailure(DecodingFailure::Problem::Syntax, QString::fromLatin1(simdjson::error_message(error)));
    return JsonValue(toRef(root));
}

} // namespace kolvi
