#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <span>

namespace kolvi::fixtures {

// The header of a 16 kHz mono 16-bit PCM WAV file whose "data" chunk
// announces `dataBytes`. An extra chunk, when given, sits between "fmt " and
// "data" (padded to an even length, as the format wants), the way other
// programs add "LIST" or "fact" chunks.
QByteArray wavHeader(quint32 dataBytes, const QByteArray &extraChunkId = {}, const QByteArray &extraPayload = {});

// Appends a number in little-endian order, as WAV headers hold them.
void appendU32(QByteArray &bytes, quint32 value);
void appendU16(QByteArray &bytes, quint16 value);

// 16-bit little-endian bytes of the samples.
QByteArray pcmBytes(std::span<const qint16> samples);

} // namespace kolvi::fixtures
