#pragma once

#include "base/Failure.h"
#include "base/Timestamp.h"
#include "json/JsonEnum.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kolvi {

// Thrown when a value cannot be written as JSON that reads back to the same
// value: today only a number that is not finite (which other writers quietly
// turn into null, making the record unreadable at the next start).
class EncodingFailure : public Failure {
public:
    explicit EncodingFailure(const QString &key);
};

// The project's one JSON writer. It streams straight into a byte buffer, so
// its output does not depend on any library's formatting: numbers in their
// shortest round-trip form (whole numbers that no 64-bit integer holds in
// exponent form, which strict readers take), UTF-8 text with only the
// escapes JSON requires.
//
// Keys of an object must be given in ascending order of their UTF-8 bytes
// (that is, by Unicode code point); the writer checks this, so every object
// it writes has sorted keys. The one exception is an object begun with
// KeyOrder::AsWritten, for a peer that gives meaning to member order (a JSON
// schema whose "properties" order becomes the order the model writes in);
// stored records never use it.
class JsonWriter {
public:
    enum class Style {
        Compact, // no white space between tokens
        Pretty,  // two-space indentation, one member or element per line
    };

    explicit JsonWriter(Style style = Style::Compact, qsizetype expectedSize = 0);

    enum class KeyOrder { Sorted, AsWritten };

    // Also writes "/" as "\/" in texts and keys, as some writers do by
    // default; readers take both forms as the same text.
    void setEscapeSlashes(bool escape) { m_escapeSlashes = escape; }

    void beginObject(KeyOrder order = KeyOrder::Sorted);
    void endObject();
    void beginArray();
    void endArray();

    void key(std::string_view utf8Key);
    void key(const QString &key);
    void key(const char *utf8Key) { key(std::string_view(utf8Key)); }

    void string(const QString &text);
    void string(std::string_view utf8);
    void string(const char *utf8) { string(std::string_view(utf8)); }
    void number(double value);
    void integer(qint64 value);
    void boolean(bool value);
    // Only for writing again what another program sent (records never hold
    // a null: an absent field is left out).
    void null();
    void uuid(const QUuid &id);
    void date(Timestamp date) { number(date.secondsSinceReference()); }

    // Writes texts, numbers, UUIDs, dates, lists, text maps and records (any
    // type with `void toJson(JsonWriter &) const`).
    template <class T>
    void value(const T &v);

    template <class T>
    void field(std::string_view k, const T &v)
    {
        key(k);
        value(v);
    }

    // Absent values are left out entirely, never written as null.
    template <class T>
    void field(std::string_view k, const std::optional<T> &v)
    {
        if (v)
            field(k, *v);
    }

    // The length of `text` in UTF-8 as the writer writes it (before
    // escaping): a UTF-16 unit that is half of no pair counts one byte.
    static qsizetype utf8Length(QStringView text);

    const QByteArray &bytes() const { return m_out; }
    QByteArray take();
    // Forgets the bytes written so far but not the objects and arrays still
    // open, so a long document can be handed on in parts.
    void clearBytes() { m_out.resize(0); }

    template <class T>
    static QByteArray encode(const T &v, Style style = Style::Compact, qsizetype expectedSize = 0)
    {
        JsonWriter writer(style, expectedSize);
        writer.value(v);
        return writer.take();
    }

private:
    struct Frame {
        bool object = false;
        qsizetype count = 0;
        std::string lastKey;
        bool keyPending = false;
        bool sortedKeys = true;
    };

    char *grow(qsizetype count); // room for `count` more bytes at the end
    void put(std::string_view text);
    void beforeValue();
    void writeKey(std::string_view utf8Key);
    void writeQuoted(std::string_view utf8);
    void writeQuoted(QStringView text);
    void newline(std::size_t depth);
    void writeMap(const QMap<QString, QString> &map);

    bool escaped(char16_t c) const;

    Style m_style;
    bool m_escapeSlashes = false;
    QByteArray m_out;
    std::vector<Frame> m_frames;
    std::string m_currentKey; // the key being written, for error messages
};

template <class T>
struct IsQList : std::false_type {};
template <class T>
struct IsQList<QList<T>> : std::true_type {};

template <class T>
void JsonWriter::value(const T &v)
{
    if constexpr (std::is_same_v<T, QString>) {
        string(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        boolean(v);
    } else if constexpr (std::is_same_v<T, double>) {
        number(v);
    } else if constexpr (std::is_same_v<T, qint64>) {
        integer(v);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        uuid(v);
    } else if constexpr (std::is_same_v<T, Timestamp>) {
        date(v);
    } else if constexpr (std::is_same_v<T, QMap<QString, QString>>) {
        writeMap(v);
    } else if constexpr (std::is_enum_v<T>) {
        string(JsonEnum<T>::text(v));
    } else if constexpr (IsQList<T>::value) {
        beginArray();
        for (const auto &element : v)
            value(element);
        endArray();
    } else {
        v.toJson(*this);
    }
}

} // namespace kolvi
