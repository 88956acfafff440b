#pragma once

#include <cstdio>

#include "audio/audio_engine.h"

// What the engine's own files share and its callers do not see.
namespace tobrin::gamedev::core::detail {

// Prints one governed diagnostic; the format carries its own line feeds.
template <typename... Args>
void log_error(const char* format, Args... args) {
    if (audio_internal_error_reporting.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, format, args...);
    }
}

void AQOutputCallback(void* userData, AudioQueueRef queue, AudioQueueBufferRef buffer);
void audio_player_update_eq_coefficients(audio_player* player);

}  // namespace tobrin::gamedev::core::detail
