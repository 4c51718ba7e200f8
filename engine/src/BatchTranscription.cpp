/*
 * Turns an uploaded multipart form with a WAV file into a JSON transcript, or into a plain-text
 * refusal with an HTTP status. transcribeUpload() maps the stored body into memory;
 * multipartFile() and wavAudio() then narrow it down to the samples as views, without copying, so
 * the mapping has to outlive them. The samples are mixed to mono and fed in short pieces to a
 * recognizer that borrows a decoder from the pool, and its utterances are collected for
 * writeAnswer(). The parsers report bad input by throwing BatchRefusal, which transcribeUpload()
 * turns into an answer.
 */
#include "BatchTranscription.h"

#include "Decoder.h"

#include "json/JsonWriter.h"
#include "records/TranscriptWord.h"

#include <QFile>

#include <cctype>
#include <cstring>
#include <vector>

namespace parvox {
namespace {

using kolvi::JsonWriter;

// Reads a little-endian number: the bytes 80 3E 00 00 give 0x3E80, or 16000. There is no bounds
// check, so the caller must know that four bytes exist at this offset.
std::uint32_t u32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Runs from the highest byte down, so each shift makes room for the next lower one. The
    // unsigned cast keeps a byte of 0x80 or more from being sign-extended over the bits already
    // gathered.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::uint16_t u16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at])
                                      | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Compares whole strings, so "filename" does not pass for "name".
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower() is undefined for negative values other than EOF, which a plain char can
        // hold, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The "name" parameter of a part's Content-Disposition header, if any.
std::optional<std::string_view> fieldName(std::string_view headers)
{
    // Cuts one line off the front per round; the last line may lack its CRLF, and then the rest
    // becomes empty and the loop ends.
    while (!headers.empty()) {
        const std::size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !equalsIgnoringCase(trimmed(line.substr(0, colon)), "content-disposition"))
            continue;
        // For `form-data; name="file"; filename="a.wav"` the first piece has no equals sign and is
        // skipped, and the second yields file without its quotes.
        std::string_view params = line.substr(colon + 1);
        while (!params.empty()) {
            const std::size_t semicolon = params.find(';');
            const std::string_view param = trimmed(params.substr(0, semicolon));
            params = semicolon == std::string_view::npos ? std::string_view() : params.substr(semicolon + 1);
            const std::size_t equals = param.find('=');
            if (equals == std::string_view::npos || !equalsIgnoringCase(trimmed(param.substr(0, equals)), "name"))
                continue;
            std::string_view value = trimmed(param.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return std::nullopt;
}

// Tells the user what was sent: format 3 at 48000 Hz with 2 channels and 32 bits reads "this file
// is 48000 Hz, 2 channels, 32-bit, not PCM".
QString formatDescription(int format, int rate, int channels, int bits)
{
    return QStringLiteral("this file is %1 Hz, %2 channel%3, %4-bit%5")
        .arg(rate)
        .arg(channels)
        .arg(channels == 1 ? QString() : QStringLiteral("s"))
        .arg(bits)
        .arg(format == 1 ? QString() : QStringLiteral(", not PCM"));
}

void writeAnswer(JsonWriter &json, const std::vector<Utterance> &utterances, double duration)
{
    std::string text;
    json.beginObject();
    json.key("duration");
    json.number(duration);
    for (const Utterance &utterance : utterances) {
        // Skipping empty transcripts keeps doubled spaces out of the joined text.
        if (utterance.transcript.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += utterance.transcript;
    }
    json.key("text");
    json.string(std::string_view(text));
    json.key("words");
    json.beginArray();
    for (const Utterance &utterance : utterances) {
        // Words carry no speaker number here, hence the nullopt.
        for (const RecognizedWord &word : utterance.words)
            kolvi::TranscriptWord{QString::fromStdString(word.word), word.start, word.end, std::nullopt}.toJson(json);
    }
    json.endArray();
    json.endObject();
}

} // namespace

BatchAnswer BatchAnswer::refusal(int status, const QString &reason)
{
    return {status, "text/plain; charset=utf-8", reason.toUtf8()};
}

// Returns a view into body, so it is valid only as long as the body's memory. Throws a 400 refusal
// if the boundary is empty or absent, or if no complete part is named "file"; the first such part
// wins.
std::string_view multipartFile(std::string_view body, std::string_view boundary)
{
    const std::string delimiter = "--" + std::string(boundary);
    std::size_t at = body.find(delimiter);
    if (boundary.empty() || at == std::string_view::npos)
        throw BatchRefusal(400, QStringLiteral("the upload is not a multipart form with the boundary it announces"));
    // Content ends at the CRLF before the next delimiter, and that CRLF belongs to the delimiter,
    // not to the file.
    const std::string next = "\r\n" + delimiter;
    for (;;) {
        at += delimiter.size();
        // Two dashes right after a delimiter mark the end of the form.
        if (body.substr(at, 2) == "--")
            break;
        // Anything up to the line's end (transport padding), then the headers.
        const std::size_t headersStart = body.find("\r\n", at);
        if (headersStart == std::string_view::npos)
            break;
        const std::size_t headersEnd = body.find("\r\n\r\n", headersStart);
        if (headersEnd == std::string_view::npos)
            break;
        const std::size_t contentStart = headersEnd + 4;
        const std::size_t contentEnd = body.find(next, contentStart);
        if (contentEnd == std::string_view::npos)
            break;
        // The slice starts after the delimiter line and keeps the last header's own CRLF. With no
        // headers at all both positions coincide and the slice is empty.
        const std::optional<std::string_view> name = fieldName(body.substr(headersStart + 2, headersEnd + 2 - (headersStart + 2)));
        if (name && *name == "file")
            return body.substr(contentStart, contentEnd - contentStart);
        // Steps over the CRLF only, so that at stands on the next delimiter, as the top of the
        // loop expects.
        at = contentEnd + 2;
    }
    throw BatchRefusal(400, QStringLiteral("the upload has no form field named \"file\""));
}

// Walks the RIFF chunks up to the audio and returns a view of whole frames with the channel count.
// The format chunk has to come before the data chunk, since the samples are checked against it.
WavAudio wavAudio(std::string_view file)
{
    if (file.size() < 12 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE")
        throw BatchRefusal(400, QStringLiteral("the file is not a WAV file"));
    bool haveFormat = false;
    int format = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::size_t at = 12;
    // at never passes the end of the file, so this unsigned subtraction cannot wrap.
    while (file.size() - at >= 8) {
        const std::string_view id = file.substr(at, 4);
        // Held in 64 bits so that adding the pad byte to 0xFFFFFFFF below does not wrap to zero.
        const std::uint64_t size = u32(file, at + 4);
        const std::size_t content = at + 8;
        const std::size_t available = file.size() - content;
        if (id == "fmt ") {
            if (size < 16 || available < 16)
                throw BatchRefusal(400, QStringLiteral("the WAV file's format chunk is too short"));
            format = u16(file, content);
            channels = u16(file, content + 2);
            rate = static_cast<int>(u32(file, content + 4));
            bits = u16(file, content + 14);
            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format.
            if (format == 0xFFFE && size >= 40 && available >= 40)
                format = u16(file, content + 24);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                throw BatchRefusal(400, QStringLiteral("the WAV file has no format chunk before its audio"));
            // The channel limits also keep the frame size and the later division by the channel
            // count from being zero.
            if (format != 1 || bits != 16 || rate != Decoder::sampleRate || channels < 1 || channels > 32)
                throw BatchRefusal(400, QStringLiteral("the audio must be 16 kHz 16-bit PCM WAV; ")
                                            + formatDescription(format, rate, channels, bits));
            // A size of 0 or 0xFFFFFFFF, or one larger than what is left, means the audio runs to
            // the end of the file.
            std::size_t length = size == 0 || size == 0xFFFFFFFFu || size > available ? available
                                                                                       : static_cast<std::size_t>(size);
            const std::size_t frame = static_cast<std::size_t>(channels) * 2;
            // Drops a cut-off last frame: 4098 bytes of stereo, at 4 bytes a frame, become 4096.
            length -= length % frame;
            return {file.substr(content, length), channels};
        }
        // A chunk of an odd size is followed by a pad byte; one that would
        // end past the file (its pad byte missing included) ends the search.
        const std::uint64_t padded = size + (size % 2);
        if (padded > available)
            break;
        at = content + static_cast<std::size_t>(padded);
    }
    throw BatchRefusal(400, QStringLiteral("the WAV file has no audio data"));
}

// Runs the whole job on the calling thread and reports failures derived from std::exception as
// answers. Setting cancelled stops the feeding before the next piece.
BatchAnswer transcribeUpload(const QString &bodyFile, const QByteArray &boundary, DecoderPool &pool,
                             const std::atomic<bool> &cancelled)
{
    try {
        QFile file(bodyFile);
        if (!file.open(QIODevice::ReadOnly))
            return BatchAnswer::refusal(500, QStringLiteral("the engine could not read the upload back"));
        std::string_view body;
        uchar *mapped = nullptr;
        // An empty file cannot be mapped; body then stays empty and multipartFile() refuses it.
        if (file.size() > 0) {
            mapped = file.map(0, file.size());
            if (!mapped)
                return BatchAnswer::refusal(500, QStringLiteral("the engine could not read the upload back"));
            body = std::string_view(reinterpret_cast<const char *>(mapped), static_cast<std::size_t>(file.size()));
        }
        const WavAudio audio = wavAudio(multipartFile(body, std::string_view(boundary.constData(), boundary.size())));

        std::unique_ptr<Decoder> decoder = pool.take();
        std::vector<Utterance> utterances;
        // Counts samples per channel, so the duration written below does not depend on the number
        // of channels.
        std::size_t frames = audio.data.size() / (static_cast<std::size_t>(audio.channels) * 2);
        {
            // The recognizer works on the borrowed decoder, so this block ends its life before the
            // decoder goes back to the pool.
            Recognizer recognizer(*decoder, 800,
                                  {{}, [&utterances](Utterance utterance) { utterances.push_back(std::move(utterance)); }});
            // A tenth of a second of audio, which bounds both the buffers and the wait until
            // cancelled is looked at again.
            constexpr std::size_t piece = Decoder::sampleRate / 10;
            std::vector<std::int16_t> mono(piece);
            std::vector<std::int16_t> interleaved(piece * static_cast<std::size_t>(audio.channels));
            for (std::size_t first = 0; first < frames && !cancelled; first += piece) {
                const std::size_t count = std::min(piece, frames - first);
                const std::size_t values = count * static_cast<std::size_t>(audio.channels);
                // Copied rather than cast, because the samples may start at an odd address within
                // the upload.
                std::memcpy(interleaved.data(), audio.data.data() + first * static_cast<std::size_t>(audio.channels) * 2,
                            values * 2);
                for (std::size_t i = 0; i < count; ++i) {
                    int sum = 0;
                    for (int c = 0; c < audio.channels; ++c)
                        sum += interleaved[i * static_cast<std::size_t>(audio.channels) + static_cast<std::size_t>(c)];
                    // The average of 16-bit values fits 16 bits again: 100 and 201 sum to 301 and
                    // give 150.
                    mono[i] = static_cast<std::int16_t>(sum / audio.channels);
                }
                recognizer.feed(std::span<const std::int16_t>(mono.data(), count));
            }
            // Flushing lets the recognizer finish what it still holds, which is pointless once the
            // job is cancelled.
            if (!cancelled)
                recognizer.flush();
        }
        pool.giveBack(std::move(decoder));
        JsonWriter json(JsonWriter::Style::Compact, 256);
        writeAnswer(json, utterances, static_cast<double>(frames) / Decoder::sampleRate);
        return {200, "application/json", json.take()};
    } catch (const BatchRefusal &refusal) {
        // A refusal keeps the status and reason its thrower chose; other exceptions become a 500.
        return BatchAnswer::refusal(refusal.status(), refusal.reason());
    } catch (const std::exception &error) {
        return BatchAnswer::refusal(500, QStringLiteral("recognition failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace parvox
