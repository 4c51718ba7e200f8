#pragma once

// How GoogleTest shows Qt's texts in a failure's message: in double quotes,
// as UTF-8, with escapes for what cannot be seen or would be mistaken
// ("\"", "\\", "\n", "\r", "\t"; other control and format characters, line
// and paragraph separators and unpaired surrogates as \uXXXX or \UXXXXXXXX;
// in a byte array, a byte that starts no UTF-8 sequence as \xXX).
//
// The support library hands this header to the compiler ahead of every
// source of the programs that link it, so that each of their sources picks
// the same printer for these types (GoogleTest finds these by the type's
// namespace, only where they are declared).

#include <QtCore/qstringfwd.h>

#include <iosfwd>

QT_BEGIN_NAMESPACE

void PrintTo(const QString &text, std::ostream *out);
void PrintTo(QStringView text, std::ostream *out);
void PrintTo(QLatin1String text, std::ostream *out);
void PrintTo(const QByteArray &bytes, std::ostream *out);

QT_END_NAMESPACE
