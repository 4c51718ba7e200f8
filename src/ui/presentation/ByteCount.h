#pragma once

#include "presentation/LocaleFormat.h"

#include <QString>
#include <QtGlobal>

namespace kolvi::ByteCount {

// The size of a file as a person reads it, in decimal units (1 KB is 1,000
// bytes): whole bytes below 1 KB ("1 byte", "640 bytes"), whole kilobytes
// ("12 KB"), megabytes with one decimal ("1.5 MB"), gigabytes and terabytes
// with two ("2.74 GB"); trailing zeros are dropped and a value that rounds
// up to 1,000 of its unit is written in the next one. The digits are the
// locale's.
QString file(qint64 bytes, const LocaleFormat &format = LocaleFormat::current());

} // namespace kolvi::ByteCount
