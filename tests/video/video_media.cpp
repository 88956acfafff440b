/*
 * Decodes a media file into pixels, samples and stream facts, or copies out its audio packets
 * undecoded. decodeVideo opens the file to pick the best video and audio streams and read their
 * parameters, then has decodeStream reopen it once per chosen stream. There packets go through a
 * Decoder, and the frames that come out are appended to the shared DecodedVideo by keepFrame or
 * keepSamples. The stream's parameters must be in that struct before its decoding starts, since
 * keepSamples sizes its buffer from the channel count.
 */
#include "tests/video/video_media.h"

#include <gtest/gtest.h>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vantreel::test {

namespace {

// Owns the demuxer context for a scope. A failed open leaves format null, which decodeVideo and
// audioPackets test before touching streams; a failed stream probe records a test failure too but
// leaves the context open. Closing a null context does nothing.
struct Input {
    AVFormatContext* format = nullptr;
    explicit Input(const std::string& path) {
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            ADD_FAILURE() << "cannot open " << path;
        }
    }
    ~Input() { avformat_close_input(&format); }
};

struct Decoder {
    AVCodecContext* codec = nullptr;
    Decoder(const AVStream* stream) {
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, stream->codecpar);
        // The decoder needs the packets' time unit to adjust timestamps itself, for instance when
        // it drops priming samples from the start of a sound.
        codec->pkt_timebase = stream->time_base;
        EXPECT_EQ(avcodec_open2(codec, decoder, nullptr), 0);
    }
    ~Decoder() { avcodec_free_context(&codec); }
};

void keepFrame(AVFrame* frame, DecodedVideo& video) {
    video.width = static_cast<std::uint32_t>(frame->width);
    video.height = static_cast<std::uint32_t>(frame->height);
    // The best-effort value falls back on the packet's decoding time when a frame has no usable
    // presentation time.
    video.timestamps.push_back(frame->best_effort_timestamp);
    SwsContext* scale = sws_getContext(
        frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
        frame->height, AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
        nullptr, nullptr, nullptr);
    // As a player reads the stream's tags: BT.709, limited range, into full-range RGB.
    if (frame->format == AV_PIX_FMT_YUV420P) {
        // The 0 marks the source as limited range and the 1 the output as full range; then
        // brightness is unchanged, and contrast and saturation are 1.0 in 16.16 fixed point. Other
        // pixel formats keep the scaler's defaults.
        sws_setColorspaceDetails(scale, sws_getCoefficients(SWS_CS_ITU709), 0,
                                 sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);
    }
    // Rows are packed without padding, so a 64 by 48 frame takes 12288 bytes with a stride of 256.
    std::vector<std::uint8_t> rgba(std::size_t{video.width} * video.height * 4);
    uint8_t* planes[1] = {rgba.data()};
    const int strides[1] = {frame->width * 4};
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scale);
    video.frames.push_back(std::move(rgba));
}

void keepSamples(AVFrame* frame, AVRational timeBase, DecodedVideo& video) {
    // No samples yet means this is the first sound frame, so its time becomes the start. A
    // timestamp of -1024 in units of 1/48000 gives about -0.021 s.
    if (video.samples.empty()) {
        video.soundStart = static_cast<double>(frame->best_effort_timestamp) * av_q2d(timeBase);
    }
    SwrContext* convert = nullptr;
    // Rate and layout are the same on both sides, so only the sample format changes, planar to
    // interleaved included, and the frame count stays as it was.
    swr_alloc_set_opts2(&convert, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                        &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                        frame->sample_rate, 0, nullptr);
    swr_init(convert);
    const std::size_t at = video.samples.size();
    // Grow first, then take the pointer, because resizing can move the storage. A stereo frame of
    // 1024 samples per channel adds 2048 floats.
    video.samples.resize(at + static_cast<std::size_t>(frame->nb_samples) * video.channels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(video.samples.data() + at)};
    swr_convert(convert, out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                frame->nb_samples);
    swr_free(&convert);
}

// Each stream read on its own from the start: a seek back could skip a packet stamped before 0.
void decodeStream(const std::string& path, int index, DecodedVideo& video) {
    Input input(path);
    AVStream* stream = input.format->streams[index];
    Decoder decoder(stream);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const bool isVideo = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    // One packet can yield no frame or several, so this drains the decoder after each send and
    // makes room for the next packet.
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.codec, frame) == 0) {
            isVideo ? keepFrame(frame, video) : keepSamples(frame, stream->time_base, video);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(input.format, packet) == 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.codec, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    // A null packet marks the end of the stream, which releases the frames the decoder still holds
    // back, such as those waiting to be reordered.
    avcodec_send_packet(decoder.codec, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
}

}  // namespace

DecodedVideo decodeVideo(const std::string& path) {
    av_log_set_level(AV_LOG_QUIET);
    DecodedVideo video;
    Input input(path);
    if (input.format == nullptr) {
        return video;
    }
    const int videoIndex =
        av_find_best_stream(input.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex >= 0) {
        const AVStream* stream = input.format->streams[videoIndex];
        video.videoCodec = avcodec_get_name(stream->codecpar->codec_id);
        video.pixelFormat =
            av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream->codecpar->format));
        video.colourSpace = av_color_space_name(stream->codecpar->color_space);
        video.colourRange = av_color_range_name(stream->codecpar->color_range);
        video.timeBase = {stream->time_base.num, stream->time_base.den};
        decodeStream(path, videoIndex, video);
    }
    const int audioIndex =
        av_find_best_stream(input.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex >= 0) {
        const AVStream* stream = input.format->streams[audioIndex];
        video.audioCodec = avcodec_get_name(stream->codecpar->codec_id);
        video.sampleRate = stream->codecpar->sample_rate;
        // Set before decodeStream, which reads it through keepSamples.
        video.channels = stream->codecpar->ch_layout.nb_channels;
        decodeStream(path, audioIndex, video);
        if (stream->duration != AV_NOPTS_VALUE) {
            // A stream without a stated start counts from 0. With start 0 and duration 96000 in
            // units of 1/48000, the sound ends at 2.0 s.
            const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            video.soundEnd =
                static_cast<double>(start + stream->duration) * av_q2d(stream->time_base);
        } else if (video.channels > 0 && video.sampleRate > 0) {
            // The samples are interleaved, so the count is divided by channels and then by rate:
            // 96000 floats in stereo at 48000 Hz last 1 s after soundStart.
            video.soundEnd = video.soundStart + static_cast<double>(video.samples.size()) /
                                                    video.channels / video.sampleRate;
        }
    }
    return video;
}

std::vector<StoredPacket> audioPackets(const std::string& path) {
    av_log_set_level(AV_LOG_QUIET);
    std::vector<StoredPacket> packets;
    Input input(path);
    if (input.format == nullptr) {
        return packets;
    }
    const int index = av_find_best_stream(input.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    // Without an audio stream the index is negative, so nothing is read and the result stays
    // empty.
    while (index >= 0 && av_read_frame(input.format, packet) == 0) {
        if (packet->stream_index == index) {
            // The bytes are copied by length, so zero bytes survive and the data outlives the
            // unref below.
            packets.push_back({std::string(reinterpret_cast<const char*>(packet->data),
                                           static_cast<std::size_t>(packet->size)),
                               static_cast<double>(packet->pts) *
                                   av_q2d(input.format->streams[index]->time_base)});
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return packets;
}

}  // namespace vantreel::test
