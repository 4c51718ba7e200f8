#include "text/TextEquality.h"

namespace kolvi {
namespace {

// Below U+0300 (the first combining mark) every character is its own
// normalised form and none combines with another, so such texts are equal
// only when they are identical.
bool needsNormalisation(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x0300)
            return true;
    }
    return false;
}

} // namespace

bool textEquals(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    if (!needsNormalisation(a) && !needsNormalisation(b))
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString textEqualityKey(const QString &text)
{
    return needsNormalisation(text) ? text.normalized(QString::NormalizationForm_C) : text;
}

bool textEquals(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || textEquals(*a, *b);
}

} // namespace kolvi
