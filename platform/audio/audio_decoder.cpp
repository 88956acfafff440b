#include "platform/audio/audio_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace vantreel::audio_io {

struct AudioFile {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;  // only for a file served by callbacks
    void* clientData = nullptr;
    AudioReadProc readProc = nullptr;
    AudioGetSizeProc getSizeProc = nullptr;
    int64_t position = 0;  // the callbacks' read position
    std::string path;      // for a file opened from a path
    int streamIndex = -1;
};

struct AudioInfo {
    std::vector<std::pair<std::string, std::string>> texts;
};

struct AudioDecoder {
    AudioFile* file = nullptr;
    bool ownsFile = false;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;  // the decoded frame being delivered, when `held`
    bool held = false;
    int heldOffset = 0;  // frames of `frame` already delivered or discarded
    bool draining = false;
    SwrContext* swr = nullptr;
    int swrInputFormat = -1;
    AVSampleFormat clientSampleFormat = AV_SAMPLE_FMT_NONE;
    uint32_t bytesPerFrame = 0;
    int sampleRate = 0;
    int channels = 0;
    int64_t originFrames = 0;  // timestamp, in frames, of the song's first frame
    int64_t length = -1;       // the song's frames; -1 when unknown
    int64_t position = 0;      // the song frame the next read delivers
    // After a seek: the song frame to land on, found by timestamp (`syncByTimestamp`) or by
    // counting frames from the start.
    int64_t seekTarget = -1;
    bool syncByTimestamp = false;
    // Ogg derives the timestamps of its last page back from the end trimming, so after a seek
    // they are off by the trimmed frames; there only counting from the start is exact.
    bool timestampsExact = true;
};

namespace {

// Bytes per read of the container through the callbacks; FFmpeg's own default I/O block size.
constexpr int kIoBufferSize = 32768;
// The most channels a frame can carry into the converter here; FFmpeg's own formats stay below.
constexpr int kMaxChannels = 64;
// Frames decoded and thrown away before a seek target, so that a lossy decoder has settled.
constexpr int64_t kSeekPrerollFrames = 4096;

int readPacket(void* opaque, uint8_t* buffer, int size) {
    auto* file = static_cast<AudioFile*>(opaque);
    uint32_t actual = 0;
    AudioStatus status = file->readProc(file->clientData, file->position,
                                        static_cast<uint32_t>(size), buffer, &actual);
    if (status != 0) {
        return status < 0 ? status : AVERROR(EIO);
    }
    if (actual == 0) {
        return AVERROR_EOF;
    }
    file->position += actual;
    return static_cast<int>(actual);
}

int64_t seekPacket(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<AudioFile*>(opaque);
    int64_t size = file->getSizeProc(file->clientData);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            file->position = offset;
            break;
        case SEEK_CUR:
            file->position += offset;
            break;
        case SEEK_END:
            file->position = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    return file->position;
}

// FFmpeg's own log lines (estimates, container quirks) would reach the standard error stream of
// every program using the engine, which prints only its own diagnostics.
void silenceFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

AudioStatus findAudioStream(AudioFile* file) {
    int status = avformat_find_stream_info(file->format, nullptr);
    if (status < 0) {
        return status;
    }
    status = av_find_best_stream(file->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (status < 0) {
        return status;
    }
    file->streamIndex = status;
    return 0;
}

AVStream* audioStream(const AudioFile* file) {
    return file->format->streams[file->streamIndex];
}

int64_t toFrames(int64_t timestamp, AVRational timeBase, int sampleRate) {
    return av_rescale_q(timestamp, timeBase, AVRational{1, sampleRate});
}

int64_t fromFrames(int64_t frames, AVRational timeBase, int sampleRate) {
    return av_rescale_q(frames, AVRational{1, sampleRate}, timeBase);
}

// Receives the next decoded frame into decoder->frame, reading packets as the codec asks.
AudioStatus decodeNextFrame(AudioDecoder* decoder) {
    for (;;) {
        int status = avcodec_receive_frame(decoder->codec, decoder->frame);
        if (status == 0) {
            return 0;
        }
        if (status != AVERROR(EAGAIN)) {
            return status;
        }
        status = av_read_frame(decoder->file->format, decoder->packet);
        if (status < 0) {
            if (status != AVERROR_EOF && !decoder->file->format->pb->eof_reached) {
                return status;
            }
            decoder->draining = true;
            status = avcodec_send_packet(decoder->codec, nullptr);
            if (status < 0 && status != AVERROR_EOF) {
                return status;
            }
            continue;
        }
        if (decoder->packet->stream_index == decoder->file->streamIndex) {
            status = avcodec_send_packet(decoder->codec, decoder->packet);
        }
        av_packet_unref(decoder->packet);
        // A damaged packet costs its frames, not the rest of the song.
        if (status < 0 && status != AVERROR_INVALIDDATA) {
            return status;
        }
    }
}

int64_t frameTimestampFrames(const AudioDecoder* decoder) {
    int64_t timestamp = decoder->frame->best_effort_timestamp;
    if (timestamp == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    return toFrames(timestamp, decoder->stream->time_base, decoder->sampleRate);
}

// A fresh codec context: flushing keeps state that makes the song's first frames differ from a
// straight decode for some codecs.
AudioStatus reopenCodec(AudioDecoder* decoder) {
    avcodec_free_context(&decoder->codec);
    const AVCodec* codec = avcodec_find_decoder(decoder->stream->codecpar->codec_id);
    decoder->codec = avcodec_alloc_context3(codec);
    if (decoder->codec == nullptr) {
        return AVERROR(ENOMEM);
    }
    int status = avcodec_parameters_to_context(decoder->codec, decoder->stream->codecpar);
    if (status < 0) {
        return status;
    }
    decoder->codec->pkt_timebase = decoder->stream->time_base;
    return avcodec_open2(decoder->codec, codec, nullptr);
}

AudioStatus openFile(AudioFile* file, const char* path);
AudioStatus openCallbackFile(AudioFile* file);

// Back to the state of a fresh open, container and codec both: a container seek to the start
// skips the priming packets of some codecs, so the first frames would differ from a straight read.
AudioStatus rewind(AudioDecoder* decoder) {
    av_frame_unref(decoder->frame);
    decoder->held = false;
    decoder->draining = false;
    AudioFile* file = decoder->file;
    avformat_close_input(&file->format);
    AudioStatus status =
        file->readProc != nullptr ? openCallbackFile(file) : openFile(file, file->path.c_str());
    if (status != 0) {
        return status;
    }
    decoder->stream = audioStream(file);
    status = reopenCodec(decoder);
    if (status < 0) {
        return status;
    }
    decoder->position = 0;
    return 0;
}

// Makes the held frame the one holding the song's frame `position`; after a seek this discards
// what comes before the target.
AudioStatus holdNextFrame(AudioDecoder* decoder) {
    for (;;) {
        AudioStatus status = decodeNextFrame(decoder);
        if (status != 0) {
            return status;
        }
        decoder->held = true;
        decoder->heldOffset = 0;
        if (decoder->seekTarget < 0) {
            return 0;
        }
        int64_t frames = decoder->frame->nb_samples;
        int64_t first = decoder->position;
        if (decoder->syncByTimestamp) {
            int64_t stamp = frameTimestampFrames(decoder);
            if (stamp == AV_NOPTS_VALUE) {
                // Without timestamps only counting from the start finds the target.
                int64_t target = decoder->seekTarget;
                status = rewind(decoder);
                if (status != 0) {
                    return status;
                }
                decoder->seekTarget = target;
                decoder->syncByTimestamp = false;
                continue;
            }
            first = stamp - decoder->originFrames;
        }
        if (first + frames <= decoder->seekTarget) {
            decoder->position = first + frames;
            av_frame_unref(decoder->frame);
            decoder->held = false;
            continue;
        }
        decoder->heldOffset = static_cast<int>(std::max<int64_t>(0, decoder->seekTarget - first));
        decoder->position = decoder->seekTarget;
        decoder->seekTarget = -1;
        return 0;
    }
}

AudioStatus configureConverter(AudioDecoder* decoder, int inputFormat) {
    AVChannelLayout layout{};
    if (decoder->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, decoder->channels);
    } else {
        int status = av_channel_layout_copy(&layout, &decoder->codec->ch_layout);
        if (status < 0) {
            return status;
        }
    }
    swr_free(&decoder->swr);
    int status = swr_alloc_set_opts2(
        &decoder->swr, &layout, decoder->clientSampleFormat, decoder->sampleRate, &layout,
        static_cast<AVSampleFormat>(inputFormat), decoder->sampleRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (status < 0) {
        return status;
    }
    status = swr_init(decoder->swr);
    if (status < 0) {
        swr_free(&decoder->swr);
        return status;
    }
    decoder->swrInputFormat = inputFormat;
    return 0;
}

// Converts `count` frames of the held frame, from its offset on, into `destination`.
AudioStatus convertHeld(AudioDecoder* decoder, int count, uint8_t* destination) {
    AVFrame* frame = decoder->frame;
    // A stream may change its channel count or rate from one frame to the next (MP3 allows it
    // per frame), but the client format is fixed at open: such a frame is damage, and reading its
    // missing channels would follow null plane pointers.
    if (frame->ch_layout.nb_channels != decoder->channels ||
        frame->sample_rate != decoder->sampleRate) {
        return AVERROR_INVALIDDATA;
    }
    if (frame->format != decoder->swrInputFormat) {
        AudioStatus status = configureConverter(decoder, frame->format);
        if (status != 0) {
            return status;
        }
    }
    auto format = static_cast<AVSampleFormat>(frame->format);
    int sampleBytes = av_get_bytes_per_sample(format);
    const uint8_t* input[kMaxChannels] = {};
    if (av_sample_fmt_is_planar(format)) {
        for (int c = 0; c < decoder->channels; ++c) {
            input[c] = frame->extended_data[c] + decoder->heldOffset * sampleBytes;
        }
    } else {
        input[0] = frame->extended_data[0] + decoder->heldOffset * sampleBytes * decoder->channels;
    }
    uint8_t* output[1] = {destination};
    int converted = swr_convert(decoder->swr, output, count, input, count);
    if (converted < 0) {
        return converted;
    }
    return converted == count ? 0 : AVERROR_BUG;
}

// The frames a straight read delivers, by decoding the whole stream once: the MP3 container's
// length counts the encoder's delay and padding, which the decoder trims.
int64_t countDecodedFrames(AudioDecoder* decoder) {
    int64_t frames = decoder->held ? decoder->frame->nb_samples : 0;
    av_frame_unref(decoder->frame);
    decoder->held = false;
    while (decodeNextFrame(decoder) == 0) {
        frames += decoder->frame->nb_samples;
        av_frame_unref(decoder->frame);
    }
    return frames;
}

// The song's length in frames where the container or the codec states it exactly.
int64_t songLength(AudioDecoder* decoder) {
    const AVStream* stream = decoder->stream;
    const AVCodecParameters* parameters = stream->codecpar;
    // A length estimated from the bit rate is no length at all: count those too.
    if (parameters->codec_id == AV_CODEC_ID_MP3 ||
        decoder->file->format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        return countDecodedFrames(decoder);
    }
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) {
        return -1;
    }
    int64_t frames = toFrames(stream->duration, stream->time_base, decoder->sampleRate);
    // Ogg Opus counts its pre-skip in the stream's length; the decoder drops those frames.
    if (parameters->codec_id == AV_CODEC_ID_OPUS) {
        frames -= parameters->initial_padding;
    }
    return std::max<int64_t>(0, frames);
}

void closeFile(AudioFile* file) {
    if (file == nullptr) {
        return;
    }
    avformat_close_input(&file->format);
    if (file->io != nullptr) {
        av_freep(&file->io->buffer);
        avio_context_free(&file->io);
    }
    delete file;
}

AudioStatus openFile(AudioFile* file, const char* path) {
    silenceFfmpegLog();
    file->path = path;
    int status = avformat_open_input(&file->format, path, nullptr, nullptr);
    if (status < 0) {
        return status;
    }
    return findAudioStream(file);
}

AudioStatus openCallbackFile(AudioFile* file) {
    silenceFfmpegLog();
    file->position = 0;
    // A fresh I/O context each time: one that has seen the end keeps state a new open trips on.
    if (file->io != nullptr) {
        av_freep(&file->io->buffer);
        avio_context_free(&file->io);
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    file->io =
        buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, file, readPacket, nullptr, seekPacket)
               : nullptr;
    if (file->io == nullptr) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    file->format = avformat_alloc_context();
    if (file->format == nullptr) {
        return AVERROR(ENOMEM);
    }
    file->format->pb = file->io;
    file->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int status = avformat_open_input(&file->format, nullptr, nullptr, nullptr);
    if (status < 0) {
        return status;
    }
    return findAudioStream(file);
}

}  // namespace

AudioStatus audio_file_open_with_callbacks(void* clientData, AudioReadProc readProc,
                                           AudioGetSizeProc getSizeProc, AudioFile** outFile) {
    if (readProc == nullptr || getSizeProc == nullptr || outFile == nullptr) {
        return AVERROR(EINVAL);
    }
    *outFile = nullptr;
    auto* file = new AudioFile;
    file->clientData = clientData;
    file->readProc = readProc;
    file->getSizeProc = getSizeProc;
    AudioStatus status = openCallbackFile(file);
    if (status != 0) {
        closeFile(file);
        return status;
    }
    *outFile = file;
    return 0;
}

AudioStatus audio_file_open_path(const char* path, AudioFile** outFile) {
    if (path == nullptr || outFile == nullptr) {
        return AVERROR(EINVAL);
    }
    *outFile = nullptr;
    auto* file = new AudioFile;
    AudioStatus status = openFile(file, path);
    if (status != 0) {
        closeFile(file);
        return status;
    }
    *outFile = file;
    return 0;
}

void audio_file_close(AudioFile* file) {
    closeFile(file);
}

AudioStatus audio_file_copy_info(AudioFile* file, AudioInfo** outInfo) {
    if (file == nullptr || outInfo == nullptr) {
        return AVERROR(EINVAL);
    }
    // Ogg Vorbis and Opus keep their comments on the stream, the other containers on the file;
    // the file's own tag wins where both have one.
    const AVDictionary* sources[] = {file->format->metadata, audioStream(file)->metadata};
    struct KeyMapping {
        const char* key;
        const char* containerKeys[2];
    };
    static constexpr KeyMapping kKeys[] = {
        {"title", {"title", nullptr}}, {"artist", {"artist", nullptr}},
        {"album", {"album", nullptr}}, {"year", {"year", "date"}},
        {"genre", {"genre", nullptr}},
    };
    auto* info = new AudioInfo;
    for (const KeyMapping& mapping : kKeys) {
        const AVDictionaryEntry* found = nullptr;
        for (const char* containerKey : mapping.containerKeys) {
            for (const AVDictionary* source : sources) {
                if (found == nullptr && containerKey != nullptr) {
                    found = av_dict_get(source, containerKey, nullptr, 0);
                }
            }
        }
        if (found != nullptr) {
            info->texts.emplace_back(mapping.key, found->value);
        }
    }
    *outInfo = info;
    return 0;
}

bool audio_info_get_text(const AudioInfo* info, const char* key, char* buffer, uint32_t capacity) {
    if (info == nullptr || key == nullptr || buffer == nullptr) {
        return false;
    }
    for (const auto& [name, value] : info->texts) {
        if (name == key) {
            if (value.size() + 1 > capacity) {
                return false;
            }
            std::memcpy(buffer, value.c_str(), value.size() + 1);
            return true;
        }
    }
    return false;
}

bool audio_info_get_data(const AudioInfo*, const char*, const uint8_t**, int64_t*) {
    return false;
}

void audio_info_release(AudioInfo* info) {
    delete info;
}

AudioStatus audio_file_copy_album_artwork(AudioFile* file, AudioData** outData) {
    if (file == nullptr || outData == nullptr) {
        return AVERROR(EINVAL);
    }
    *outData = nullptr;
    for (unsigned i = 0; i < file->format->nb_streams; ++i) {
        const AVStream* stream = file->format->streams[i];
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 &&
            stream->attached_pic.size > 0) {
            auto* data = new AudioData;
            data->length = stream->attached_pic.size;
            data->bytes = new uint8_t[static_cast<size_t>(data->length)];
            std::memcpy(data->bytes, stream->attached_pic.data, static_cast<size_t>(data->length));
            *outData = data;
            return 0;
        }
    }
    return AVERROR_STREAM_NOT_FOUND;
}

void audio_data_release(AudioData* data) {
    if (data != nullptr) {
        delete[] data->bytes;
        delete data;
    }
}

AudioStatus audio_decoder_wrap_file(AudioFile* file, AudioDecoder** outDecoder) {
    if (file == nullptr || outDecoder == nullptr) {
        return AVERROR(EINVAL);
    }
    *outDecoder = nullptr;
    auto* decoder = new AudioDecoder;
    decoder->file = file;
    decoder->stream = audioStream(file);
    const AVCodecParameters* parameters = decoder->stream->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    decoder->codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    AudioStatus status = codec == nullptr ? AVERROR_DECODER_NOT_FOUND : 0;
    if (status == 0 &&
        (decoder->codec == nullptr || decoder->packet == nullptr || decoder->frame == nullptr)) {
        status = AVERROR(ENOMEM);
    }
    if (status == 0) {
        status = avcodec_parameters_to_context(decoder->codec, parameters);
    }
    if (status == 0) {
        // Lets the codec move timestamps past the samples it trims at the start.
        decoder->codec->pkt_timebase = decoder->stream->time_base;
        status = avcodec_open2(decoder->codec, codec, nullptr);
    }
    if (status == 0) {
        decoder->sampleRate = decoder->codec->sample_rate;
        decoder->channels = decoder->codec->ch_layout.nb_channels;
        if (decoder->sampleRate <= 0 || decoder->channels <= 0 ||
            decoder->channels > kMaxChannels) {
            status = AVERROR_INVALIDDATA;
        }
    }
    if (status == 0) {
        // The first frame's timestamp is the song's frame 0, the origin for later seeks.
        status = holdNextFrame(decoder);
        if (status == AVERROR_EOF) {
            status = 0;
        }
    }
    if (status != 0) {
        audio_decoder_dispose(decoder);
        return status;
    }
    if (decoder->held) {
        int64_t stamp = frameTimestampFrames(decoder);
        decoder->originFrames = stamp == AV_NOPTS_VALUE ? 0 : stamp;
    }
    bool counted = decoder->stream->codecpar->codec_id == AV_CODEC_ID_MP3 ||
                   file->format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    decoder->length = songLength(decoder);
    if (counted) {
        // Counting the frames decoded the whole stream.
        status = rewind(decoder);
        if (status == 0) {
            status = holdNextFrame(decoder);
        }
        if (status != 0 && status != AVERROR_EOF) {
            audio_decoder_dispose(decoder);
            return status;
        }
    }
    decoder->timestampsExact = std::strcmp(file->format->iformat->name, "ogg") != 0;
    *outDecoder = decoder;
    return 0;
}

AudioStatus audio_decoder_open_path(const char* path, AudioDecoder** outDecoder) {
    if (outDecoder == nullptr) {
        return AVERROR(EINVAL);
    }
    *outDecoder = nullptr;
    AudioFile* file = nullptr;
    AudioStatus status = audio_file_open_path(path, &file);
    if (status != 0) {
        return status;
    }
    status = audio_decoder_wrap_file(file, outDecoder);
    if (status != 0) {
        closeFile(file);
        return status;
    }
    (*outDecoder)->ownsFile = true;
    return 0;
}

AudioFile* audio_decoder_wrapped_file(const AudioDecoder* decoder) {
    return decoder != nullptr && !decoder->ownsFile ? decoder->file : nullptr;
}

void audio_decoder_dispose(AudioDecoder* decoder) {
    if (decoder == nullptr) {
        return;
    }
    swr_free(&decoder->swr);
    av_frame_free(&decoder->frame);
    av_packet_free(&decoder->packet);
    avcodec_free_context(&decoder->codec);
    if (decoder->ownsFile) {
        closeFile(decoder->file);
    }
    delete decoder;
}

AudioStatus audio_decoder_get_file_format(AudioDecoder* decoder, AudioStreamFormat* outFormat) {
    if (decoder == nullptr || outFormat == nullptr) {
        return AVERROR(EINVAL);
    }
    *outFormat = AudioStreamFormat{};
    outFormat->mSampleRate = decoder->sampleRate;
    outFormat->mChannelsPerFrame = static_cast<uint32_t>(decoder->channels);
    outFormat->mFramesPerPacket = static_cast<uint32_t>(decoder->stream->codecpar->frame_size);
    outFormat->mBitsPerChannel =
        static_cast<uint32_t>(decoder->stream->codecpar->bits_per_raw_sample);
    return 0;
}

AudioStatus audio_decoder_get_length_frames(AudioDecoder* decoder, int64_t* outFrames) {
    if (decoder == nullptr || outFrames == nullptr) {
        return AVERROR(EINVAL);
    }
    if (decoder->length < 0) {
        return AVERROR(ENOSYS);
    }
    *outFrames = decoder->length;
    return 0;
}

AudioStatus audio_decoder_set_client_format(AudioDecoder* decoder,
                                            const AudioStreamFormat* format) {
    if (decoder == nullptr || format == nullptr) {
        return AVERROR(EINVAL);
    }
    bool packedInterleaved = format->mFormatID == kAudioFormatLinearPCM &&
                             (format->mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0 &&
                             format->mFramesPerPacket == 1;
    bool isFloat = (format->mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    bool isSigned = (format->mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    if (isFloat && format->mBitsPerChannel == 32) {
        sampleFormat = AV_SAMPLE_FMT_FLT;
    } else if (!isFloat && isSigned && format->mBitsPerChannel == 16) {
        sampleFormat = AV_SAMPLE_FMT_S16;
    }
    // The rate and channel count are the file's own: this layer converts sample types only.
    if (!packedInterleaved || sampleFormat == AV_SAMPLE_FMT_NONE ||
        format->mSampleRate != decoder->sampleRate ||
        format->mChannelsPerFrame != static_cast<uint32_t>(decoder->channels) ||
        format->mBytesPerFrame != format->mChannelsPerFrame * format->mBitsPerChannel / 8 ||
        format->mBytesPerPacket != format->mBytesPerFrame) {
        return AVERROR(EINVAL);
    }
    decoder->clientSampleFormat = sampleFormat;
    decoder->bytesPerFrame = format->mBytesPerFrame;
    return configureConverter(decoder, decoder->codec->sample_fmt);
}

AudioStatus audio_decoder_read(AudioDecoder* decoder, uint32_t* ioFrames, AudioBuffer* buffer) {
    if (decoder == nullptr || ioFrames == nullptr || buffer == nullptr ||
        buffer->mData == nullptr) {
        return AVERROR(EINVAL);
    }
    if (decoder->swr == nullptr ||
        buffer->mNumberChannels != static_cast<uint32_t>(decoder->channels)) {
        *ioFrames = 0;
        return AVERROR(EINVAL);
    }
    int64_t wanted = std::min<int64_t>(*ioFrames, buffer->mDataByteSize / decoder->bytesPerFrame);
    if (decoder->length >= 0) {
        // A pending seek has not moved `position` yet; the read starts at its target.
        int64_t start = decoder->seekTarget >= 0 ? decoder->seekTarget : decoder->position;
        wanted = std::min(wanted, std::max<int64_t>(0, decoder->length - start));
    }
    auto* destination = static_cast<uint8_t*>(buffer->mData);
    int64_t delivered = 0;
    AudioStatus status = 0;
    while (delivered < wanted) {
        if (!decoder->held) {
            status = holdNextFrame(decoder);
            if (status != 0) {
                break;
            }
        }
        int count = static_cast<int>(std::min<int64_t>(
            wanted - delivered, decoder->frame->nb_samples - decoder->heldOffset));
        status = convertHeld(decoder, count, destination + delivered * decoder->bytesPerFrame);
        if (status != 0) {
            break;
        }
        decoder->heldOffset += count;
        decoder->position += count;
        delivered += count;
        if (decoder->heldOffset >= decoder->frame->nb_samples) {
            av_frame_unref(decoder->frame);
            decoder->held = false;
        }
    }
    *ioFrames = static_cast<uint32_t>(delivered);
    // The end of the stream is an empty read, not a failure; a failure after some frames is
    // reported by the next read.
    if (status == AVERROR_EOF || delivered > 0) {
        return 0;
    }
    return status;
}

AudioStatus audio_decoder_seek(AudioDecoder* decoder, int64_t frame) {
    if (decoder == nullptr || frame < 0) {
        return AVERROR(EINVAL);
    }
    if (decoder->length >= 0) {
        frame = std::min(frame, decoder->length);
    }
    int64_t preroll =
        std::max<int64_t>(kSeekPrerollFrames, decoder->stream->codecpar->seek_preroll);
    int64_t landing = frame - preroll;
    AudioStatus status = 0;
    if (landing <= 0 || !decoder->timestampsExact) {
        status = rewind(decoder);
        decoder->syncByTimestamp = false;
    } else {
        av_frame_unref(decoder->frame);
        decoder->held = false;
        decoder->draining = false;
        int64_t timestamp = fromFrames(landing + decoder->originFrames, decoder->stream->time_base,
                                       decoder->sampleRate);
        status = av_seek_frame(decoder->file->format, decoder->file->streamIndex, timestamp,
                               AVSEEK_FLAG_BACKWARD);
        if (status < 0) {
            status = rewind(decoder);
            decoder->syncByTimestamp = false;
        } else {
            avcodec_flush_buffers(decoder->codec);
            decoder->syncByTimestamp = true;
        }
    }
    if (status != 0) {
        return status;
    }
    decoder->seekTarget = frame;
    return 0;
}

}  // namespace vantreel::audio_io
