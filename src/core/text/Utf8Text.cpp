/*
 * Converts between UTF-8 and UTF-16 through Qt, stepping in where Qt's one-call conversions would
 * change the text: a byte-order mark at the start, or a surrogate without its partner.
 */
#include "text/Utf8Text.h"

#include <QStringDecoder>

namespace kolvi {

QString textFromUtf8(std::string_view utf8)
{
    const auto size = static_cast<qsizetype>(utf8.size());
    if (!utf8.starts_with("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8.data(), size);
    // ConvertInitialBom hands the mark out as U+FEFF instead of dropping it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), size));
}

std::optional<QByteArray> exactUtf8(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else
            return std::nullopt;
    }
    return text.toUtf8();
}

} // namespace kolvi
