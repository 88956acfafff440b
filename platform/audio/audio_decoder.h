#pragma once

#include <cstdint>

#include "platform/audio/audio_stream_format.h"

// The audio file and converting decoder services the engine is written against, over FFmpeg: an
// audio file is an opened container (its audio stream, tags and cover art); a decoder reads whole
// frames of that stream in a client PCM format at the file's own rate and channel count.
// Every failure is FFmpeg's own error code, passed on unchanged.
namespace vantreel::audio_io {

using AudioStatus = int32_t;

struct AudioFile;
struct AudioDecoder;
struct AudioInfo;

// Serves the container's bytes: copies up to `requestCount` bytes at `position` into `buffer`
// and reports how many it copied; 0 bytes means the end.
using AudioReadProc = AudioStatus (*)(void* clientData, int64_t position, uint32_t requestCount,
                                      void* buffer, uint32_t* actualCount);
using AudioGetSizeProc = int64_t (*)(void* clientData);

// The container is detected from the bytes.
AudioStatus audio_file_open_with_callbacks(void* clientData, AudioReadProc readProc,
                                           AudioGetSizeProc getSizeProc, AudioFile** outFile);
AudioStatus audio_file_open_path(const char* path, AudioFile** outFile);
void audio_file_close(AudioFile* file);

// The file's text tags under the keys "title", "artist", "album", "year" (the container's year,
// else its date) and "genre", wherever the container keeps them.
AudioStatus audio_file_copy_info(AudioFile* file, AudioInfo** outInfo);
// Copies the value under `key` (matched exactly) as UTF-8 with a terminating zero; false when the
// key is absent or the text does not fit in `capacity` bytes.
bool audio_info_get_text(const AudioInfo* info, const char* key, char* buffer, uint32_t capacity);
// A byte-block value under `key`; the tags of these containers are texts, so a text value is
// reported as absent.
bool audio_info_get_data(const AudioInfo* info, const char* key, const uint8_t** bytes,
                         int64_t* length);
void audio_info_release(AudioInfo* info);

// The cover image exactly as stored (the container's attached picture).
struct AudioData {
    uint8_t* bytes;
    int64_t length;
};
AudioStatus audio_file_copy_album_artwork(AudioFile* file, AudioData** outData);
void audio_data_release(AudioData* data);

// One destination buffer of interleaved frames.
struct AudioBuffer {
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
};

// A decoder that reads through `file`; the file stays the caller's and must outlive the decoder.
AudioStatus audio_decoder_wrap_file(AudioFile* file, AudioDecoder** outDecoder);
// A decoder over a file of its own, opened from the path.
AudioStatus audio_decoder_open_path(const char* path, AudioDecoder** outDecoder);
// The file a wrapping decoder reads through (null for one opened from a path).
AudioFile* audio_decoder_wrapped_file(const AudioDecoder* decoder);
void audio_decoder_dispose(AudioDecoder* decoder);

// The file's own format: only mSampleRate and mChannelsPerFrame are meaningful.
AudioStatus audio_decoder_get_file_format(AudioDecoder* decoder, AudioStreamFormat* outFormat);
// The song's length in frames: the frames a read from the start delivers.
AudioStatus audio_decoder_get_length_frames(AudioDecoder* decoder, int64_t* outFrames);
// Interleaved, packed 16-bit signed or 32-bit float at the file's rate and channel count.
AudioStatus audio_decoder_set_client_format(AudioDecoder* decoder, const AudioStreamFormat* format);
// Reads up to *ioFrames whole frames into `buffer`; *ioFrames becomes the count read, 0 at the end.
AudioStatus audio_decoder_read(AudioDecoder* decoder, uint32_t* ioFrames, AudioBuffer* buffer);
// The next read starts at the song's frame `frame`.
AudioStatus audio_decoder_seek(AudioDecoder* decoder, int64_t frame);

}  // namespace vantreel::audio_io
