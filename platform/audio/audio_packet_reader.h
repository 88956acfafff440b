#pragma once

#include <cstdint>
#include <span>

#include "platform/audio/audio_decoder.h"

struct AVCodecParameters;
struct AVPacket;

// The compressed packets of an audio file's stream, as stored, for writing them into another
// container without decoding them. Every failure is FFmpeg's own error code, passed on unchanged.
namespace vantreel::audio_io {

struct AudioPacketReader;

// Reads the container held in `bytes`, which must outlive the reader; the container is detected
// from the bytes.
AudioStatus audio_packet_reader_open(std::span<const uint8_t> bytes, AudioPacketReader** outReader);
void audio_packet_reader_close(AudioPacketReader* reader);

// The stream's codec and its parameters; a packet's timestamps count in units of
// timeBaseNumerator / timeBaseDenominator seconds, the song's first sample at 0.
const AVCodecParameters* audio_packet_reader_parameters(const AudioPacketReader* reader);
void audio_packet_reader_time_base(const AudioPacketReader* reader, int* timeBaseNumerator,
                                   int* timeBaseDenominator);

// The stream's next packet in `packet` (the caller's, unreferenced first); AVERROR_EOF at the end.
AudioStatus audio_packet_reader_read(AudioPacketReader* reader, AVPacket* packet);

}  // namespace vantreel::audio_io
