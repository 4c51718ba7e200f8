#include "json/JsonReader.h"

#include "base/Uuid.h"

#include <simdjson.h>

#include <QStringDecoder>
#include <QtEndian>

#include <array>
#include <bit>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <cmath>
#include <cstdint>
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

// Every text a document holds becomes a QString here. QString::fromUtf8()
// drops a byte-order mark at the start, which would silently change a text
// that begins with U+FEFF; texts are kept exactly as stored.
QString textFromUtf8(std::string_view utf8)
{
    const auto size = static_cast<qsizetype>(utf8.size());
    if (!utf8.starts_with("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8.data(), size);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless
                                                     | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), size));
}

// Null and the wrong type are told apart so the message says which it was.
[[noreturn]] void wrongType(element e, DecodingFailure::Problem expected)
{
    if (e.is_null())
        throw DecodingFailure(DecodingFailure::Problem::Null);
    throw DecodingFailure(expected);
}

// Plain digits that no 64-bit integer holds: more than INT64_MAX + 1 below
// zero, more than UINT64_MAX above. Only JSON's own integer form counts (no
// leading zero, no plus sign).
bool isIntegerBeyond64Bits(std::string_view token)
{
    const bool negative = token.starts_with('-');
    const std::string_view digits = token.substr(negative ? 1 : 0);
    if (digits.empty() || digits.front() == '0'
        || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// Other writers put whole-number doubles as plain digits (JavaScript's up to
// 1e21), which the parser refuses once no 64-bit integer holds them. The
// text with ".0" after each such literal, or nothing when it has none: the
// literal then reads as the nearest double where a number is expected, and
// is refused as out of range where an integer is expected, as before.
std::optional<std::string> withLargeIntegersAsDoubles(std::string_view text)
{
    const auto isNumberCharacter = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    std::string rewritten;
    std::size_t copied = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (isNumberCharacter(c)) {
            std::size_t end = i + 1;
            while (end < text.size() && isNumberCharacter(text[end]))
                ++end;
            if (isIntegerBeyond64Bits(text.substr(i, end - i))) {
                rewritten.append(text.substr(copied, end - copied)).append(".0");
                copied = end;
            }
            i = end - 1;
        }
    }
    if (copied == 0)
        return std::nullopt;
    rewritten.append(text.substr(copied));
    return rewritten;
}

// Parses strictly; a number error caused only by integers beyond 64 bits is
// retried with them read as doubles (which costs nothing when there is none).
element parseDocument(simdjson::dom::parser &parser, const char *data, std::size_t size, bool copy)
{
    // A parser kept for many documents (the records of a library) grows with
    // room to spare: grown to each slightly larger document exactly, it
    // would take fresh memory again and again. Without the room (past the
    // parser's limit, or short of memory) it grows as it would have.
    // (The parser's document, its tape and texts, grows apart from it.)
    if (size > parser.capacity() || size > parser.doc.capacity()) {
        const std::size_t roomy = size + size / 8;
        if (roomy <= parser.max_capacity() && parser.capacity() < roomy)
            std::ignore = parser.allocate(roomy, parser.max_depth());
        if (roomy <= parser.max_capacity() && parser.doc.capacity() < roomy)
            std::ignore = parser.doc.allocate(roomy);
    }
    element root;
    const auto error = parser.parse(data, size, copy).get(root);
    if (error == simdjson::SUCCESS)
        return root;
    if (error == simdjson::NUMBER_ERROR) {
        if (const auto rewritten = withLargeIntegersAsDoubles(std::string_view(data, size))) {
            // The document keeps its own copies of texts; nothing refers to
            // the rewritten buffer once parsed.
            if (parser.parse(*rewritten).get(root) == simdjson::SUCCESS)
                return root;
        }
    }
    throw DecodingFailure(DecodingFailure::Problem::Syntax, QString::fromLatin1(simdjson::error_message(error)));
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
    const QString name = textFromUtf8(key);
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
    return textFromUtf8(text);
}

std::string_view JsonValue::toUtf8() const
{
    const element e = toElement(m_ref);
    std::string_view text;
    if (e.get_string().get(text) != simdjson::SUCCESS)
        wrongType(e, DecodingFailure::Problem::NotText);
    return text;
}

QString JsonValue::toLabel() const
{
    const element e = toElement(m_ref);
    std::string_view text;
    if (e.get_string().get(text) != simdjson::SUCCESS)
        wrongType(e, DecodingFailure::Problem::NotText);
    if (text.size() > 48)
        return textFromUtf8(text);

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
        entry.text = textFromUtf8(text);
    }
    return entry.text;
}

bool JsonValue::readUtf8(std::string_view &text) const
{
    std::string_view read;
    if (toElement(m_ref).get_string().get(read) != simdjson::SUCCESS)
        return false;
    text = read;
    return true;
}

bool JsonValue::readNumber(double &number) const
{
    double read = 0;
    if (toElement(m_ref).get_double().get(read) != simdjson::SUCCESS)
        return false;
    number = read;
    return true;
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
        if (d != std::trunc(d))
            throw DecodingFailure(DecodingFailure::Problem::NotWholeNumber);
        // Written as a number, -2^63 may be a literal below the 64-bit
        // minimum rounded up to it; the minimum itself is read exactly in
        // its integer form.
        if (d <= -9223372036854775808.0 || d >= 9223372036854775808.0)
            throw DecodingFailure(DecodingFailure::Problem::NotWholeNumber, QStringLiteral("too large"));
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

namespace {

std::uint64_t load8(const char *bytes)
{
    return qFromUnaligned<std::uint64_t>(bytes);
}

// Whether the member name at `text` (`length` bytes, from the parser's
// string buffer, which has padding after its last text) is `name`.
bool isName(const char *text, std::uint32_t length, const JsonName &name)
{
    if (name.text().size() != length)
        return false;
    if (length > JsonName::width)
        return std::memcmp(text, name.text().data(), length) == 0;
    static_assert(JsonName::width == 16);
    // Only the name's own bytes count: beyond them the text goes on with the
    // buffer's next entry, the padded name with zeros.
    return (((load8(text) ^ load8(name.padded())) & load8(name.mask()))
            | ((load8(text + 8) ^ load8(name.padded() + 8)) & load8(name.mask() + 8)))
        == 0;
}

} // namespace

bool JsonValue::findMembers(const JsonName *names, std::size_t count, JsonMember *members, unsigned &found) const
{
    // Straight over the parser's tape: each member is its name (a string)
    // followed by its value, and the object's first word tells where it ends.
    using simdjson::internal::tape_ref;
    using simdjson::internal::tape_type;
    const auto *document = static_cast<const simdjson::dom::document *>(m_ref.document);
    const tape_ref object(document, m_ref.index);
    if (object.tape_ref_type() != tape_type::START_OBJECT)
        return false;
    const std::size_t end = object.matching_brace_index() - 1;
    unsigned seen = 0;
    std::size_t next = 0;
    for (tape_ref name(document, m_ref.index + 1); name.json_index < end;) {
        const tape_ref value(document, name.json_index + 1);
        const tape_type type = value.tape_ref_type();
        const std::uint32_t length = name.get_string_length();
        const char *text = name.get_c_str();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = next + k < count ? next + k : next + k - count;
            if (!isName(text, length, names[i]))
                continue;
            next = i + 1;
            if (seen & (1u << i))
                break;
            seen |= 1u << i;
            JsonMember &member = members[i];
            member = JsonMember{JsonMember::Kind::Other, nullptr, 0, 0};
            switch (type) {
            case tape_type::STRING:
                member.kind = JsonMember::Kind::Text;
                member.textData = value.get_c_str();
                member.textSize = value.get_string_length();
                break;
            case tape_type::DOUBLE:
                member.kind = JsonMember::Kind::Number;
                member.number = value.next_tape_value<double>();
                break;
            case tape_type::INT64:
                member.kind = JsonMember::Kind::Number;
                member.number = double(value.next_tape_value<std::int64_t>());
                break;
            case tape_type::UINT64:
                member.kind = JsonMember::Kind::Number;
                member.number = double(value.next_tape_value<std::uint64_t>());
                break;
            case tape_type::NULL_VALUE:
                member.kind = JsonMember::Kind::Null;
                break;
            default:
                break;
            }
            break;
        }
        switch (type) {
        case tape_type::START_ARRAY:
        case tape_type::START_OBJECT:
            name.json_index = value.matching_brace_index();
            break;
        case tape_type::DOUBLE:
        case tape_type::INT64:
        case tape_type::UINT64:
            name.json_index += 3;
            break;
        default:
            name.json_index += 2;
            break;
        }
    }
    found = seen;
    return true;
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
            map.insert(textFromUtf8(key),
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
    // An empty view may carry no pointer at all, which the parser copies from.
    const char *data = text.data() ? text.data() : "";
    return JsonValue(toRef(parseDocument(*m_parser, data, static_cast<std::size_t>(text.size()), true)));
}

JsonValue JsonParser::parsePadded(const char *data, std::size_t size)
{
    return JsonValue(toRef(parseDocument(*m_parser, data, size, false)));
}

} // namespace kolvi
