#include "audio/AudioFileDecoder.h"

#include "audio/AudioFailure.h"
#include "audio/FFmpegLibrary.h"
#include "audio/SampleConverter.h"
#include "files/FileFailure.h"

#include <QFile>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvi {
namespace {

[[noreturn]] void refuse()
{
    throw AudioFailure(AudioFailure::Kind::Conversion);
}

// Checks that the path is a regular file this process can read, so that
// its own errors (missing, a folder, no permission) are reported as such
// and nothing but a plain file (no pipe or device) reaches the decoder.
void checkReadable(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FileFailure(FileFailure::Operation::Read, path, errno);
    struct stat info {};
    const int statResult = ::fstat(fd, &info);
    const int error = errno;
    ::close(fd);
    if (statResult != 0)
        throw FileFailure(FileFailure::Operation::Read, path, error);
    if (S_ISDIR(info.st_mode))
        throw FileFailure(FileFailure::Operation::Read, path, EISDIR);
    if (!S_ISREG(info.st_mode))
        refuse();
}

} // namespace

QStringList AudioFileDecoder::fileNamePatterns()
{
    // In the order of allowedFormats: wav, w64, aiff, flac, ogg (with Opus),
    // mp3, aac, mov (MP4 and M4A), matroska (with WebM), caf, wv.
    return {QStringLiteral("*.wav"),  QStringLiteral("*.wave"), QStringLiteral("*.w64"),  QStringLiteral("*.aif"),
            QStringLiteral("*.aiff"), QStringLiteral("*.aifc"), QStringLiteral("*.flac"), QStringLiteral("*.ogg"),
            QStringLiteral("*.oga"),  QStringLiteral("*.opus"), QStringLiteral("*.mp3"),  QStringLiteral("*.aac"),
            QStringLiteral("*.m4a"),  QStringLiteral("*.mp4"),  QStringLiteral("*.mov"),  QStringLiteral("*.mka"),
            QStringLiteral("*.webm"), QStringLiteral("*.caf"),  QStringLiteral("*.wv")};
}

struct AudioFileDecoder::Impl {
    // Loaded before anything is opened (throws when FFmpeg is missing).
    const FFmpegLibrary &av = FFmpegLibrary::get();
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;

    std::unique_ptr<SampleConverter> converter;
    int converterRate = 0;
    int converterFormat = -1;
    AVChannelLayout converterLayout{};

    bool finished = false;
    std::int64_t decodedFrames = 0;
    int damagedPackets = 0;
    std::vector<float> part;

    ~Impl()
    {
        av.av_channel_layout_uninit(&converterLayout);
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
        av.avcodec_free_context(&codec);
        av.avformat_close_input(&format);
    }

    void open(const QString &path)
    {
        static std::once_flag quiet;
        // Failures reach the user as exceptions; the library stays silent.
        std::call_once(quiet, [this] { av.av_log_set_level(AV_LOG_QUIET); });

        AVDictionary *options = nullptr;
        av.av_dict_set(&options, "protocol_whitelist", "file", 0);
        av.av_dict_set(&options, "format_whitelist", allowedFormats, 0);
        // "file:" in front, so that a name with a colon is never taken for
        // another protocol.
        const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
        const int opened = av.avformat_open_input(&format, url.constData(), nullptr, &options);
        av.av_dict_free(&options);
        if (opened < 0)
            refuse();
        if (av.avformat_find_stream_info(format, nullptr) < 0)
            refuse();

        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (stream < 0 && format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                stream = static_cast<int>(i);
            else
                format->streams[i]->discard = AVDISCARD_ALL;
        }
        if (stream < 0)
            refuse();
        const AVCodecParameters *parameters = format->streams[stream]->codecpar;
        const AVCodec *decoder = av.avcodec_find_decoder(parameters->codec_id);
        if (!decoder)
            refuse();
        codec = av.avcodec_alloc_context3(decoder);
        packet = av.av_packet_alloc();
        frame = av.av_frame_alloc();
        if (!codec || !packet || !frame || av.avcodec_parameters_to_context(codec, parameters) < 0
            || av.avcodec_open2(codec, decoder, nullptr) < 0)
            refuse();
    }

    // Appends the converted samples of the decoded frame to `samples`.
    void convertFrame(std::vector<float> &samples)
    {
        if (frame->nb_samples <= 0)
            return;
        if (!converter || frame->sample_rate != converterRate || frame->format != converterFormat
            || av.av_channel_layout_compare(&frame->ch_layout, &converterLayout) != 0) {
            // The stream changed its format: hand out what the old
            // converter held, then go on with a new one.
            if (converter) {
                if (!converter->flush(part))
                    refuse();
                samples.insert(samples.end(), part.begin(), part.end());
            }
            converter = SampleConverter::forFrames(frame->sample_rate, frame->ch_layout, frame->format);
            if (!converter)
                refuse();
            converterRate = frame->sample_rate;
            converterFormat = frame->format;
            av.av_channel_layout_uninit(&converterLayout);
            if (av.av_channel_layout_copy(&converterLayout, &frame->ch_layout) < 0)
                refuse();
        }
        const int capacity = SampleConverter::outputCapacity(frame->nb_samples, frame->sample_rate, 32);
        if (!converter->convert(frame->extended_data, frame->nb_samples, capacity, part))
            refuse();
        samples.insert(samples.end(), part.begin(), part.end());
        decodedFrames += frame->nb_samples;
    }

    bool read(std::vector<float> &samples)
    {
        samples.clear();
        for (;;) {
            const int received = av.avcodec_receive_frame(codec, frame);
            if (received == 0) {
                convertFrame(samples);
                av.av_frame_unref(frame);
                if (!samples.empty())
                    return true;
                continue;
            }
            if (received == AVERROR_EOF) {
                if (finished)
                    return false;
                finished = true;
                // Nothing at all could be decoded: not a readable file.
                if (decodedFrames == 0 && damagedPackets > 0)
                    refuse();
                if (converter && !converter->flush(samples))
                    refuse();
                return !samples.empty();
            }
            if (received != AVERROR(EAGAIN))
                refuse();

            const int got = av.av_read_frame(format, packet);
            if (got == AVERROR_EOF) {
                av.avcodec_send_packet(codec, nullptr); // drain the decoder
                continue;
            }
            if (got < 0)
                refuse();
            if (packet->stream_index != stream) {
                av.av_packet_unref(packet);
                continue;
            }
            const int sent = av.avcodec_send_packet(codec, packet);
            av.av_packet_unref(packet);
            // A damaged packet is skipped, as players do; the rest plays.
            if (sent == AVERROR_INVALIDDATA)
                ++damagedPackets;
            else if (sent < 0)
                refuse();
        }
    }
};

AudioFileDecoder::AudioFileDecoder(const QString &path)
    : d(std::make_unique<Impl>())
{
    checkReadable(path);
    d->open(path);
}

AudioFileDecoder::~AudioFileDecoder() = default;

bool AudioFileDecoder::read(std::vector<float> &samples)
{
    return d->read(samples);
}

} // namespace kolvi
