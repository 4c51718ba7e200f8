/*
 * Builds WAV headers and sample bytes in memory, writing each number in little-endian order
 * whatever the host's own. The header ends right after the "data" size, so the caller appends the
 * samples, or leaves them out.
 */
#include "WavFixtures.h"

#include <QtEndian>

namespace kolvi::fixtures {

void appendU32(QByteArray &bytes, quint32 value)
{
    char buffer[4];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 4);
}

void appendU16(QByteArray &bytes, quint16 value)
{
    char buffer[2];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 2);
}

QByteArray wavHeader(quint32 dataBytes, const QByteArray &extraChunkId, const QByteArray &extraPayload)
{
    QByteArray chunks;
    chunks.append("fmt ");
    appendU32(chunks, 16);
    appendU16(chunks, 1);     // integer PCM
    appendU16(chunks, 1);     // mono
    appendU32(chunks, 16000); // samples per second
    appendU32(chunks, 32000); // bytes per second
    appendU16(chunks, 2);     // bytes per frame
    appendU16(chunks, 16);    // bits per sample
    if (!extraChunkId.isEmpty()) {
        // A chunk id takes exactly four bytes: shorter ones are filled with spaces, longer ones
        // cut.
        chunks.append(extraChunkId.leftJustified(4, ' ', true));
        appendU32(chunks, static_cast<quint32>(extraPayload.size()));
        chunks.append(extraPayload);
        // The chunk's own size leaves the padding byte out, while the RIFF size below counts it.
        if (extraPayload.size() % 2 != 0)
            chunks.append('\0');
    }
    chunks.append("data");
    appendU32(chunks, dataBytes);

    QByteArray header("RIFF");
    // Counts what follows this field: "WAVE", the chunks and the announced samples. Without an
    // extra chunk that is 4 + 24 + 8 = 36 plus `dataBytes`, in a header of 44 bytes.
    appendU32(header, static_cast<quint32>(4 + chunks.size()) + dataBytes);
    header.append("WAVE");
    header.append(chunks);
    return header;
}

QByteArray pcmBytes(std::span<const qint16> samples)
{
    QByteArray bytes(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], bytes.data() + 2 * i);
    return bytes;
}

} // namespace kolvi::fixtures
