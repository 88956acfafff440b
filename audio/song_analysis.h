#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/mono_song.h"
#include "platform/audio/real_fft.h"

// What a song sounds like at one moment, as three rows of 512 values in 0 … 1 for the shaders:
// a function of the song and the moment alone.
namespace vantreel::sound {

inline constexpr std::uint32_t kRowLength = 512;
inline constexpr std::uint32_t kRowCount = 3;
inline constexpr std::uint32_t kSpectrumRow = 0;
inline constexpr std::uint32_t kSmoothedRow = 1;
inline constexpr std::uint32_t kWaveformRow = 2;
// Samples per spectrum: bin k of the spectrum row is the frequency k · rate / 2048.
inline constexpr std::uint32_t kSpectrumLength = 2048;
// The spectrum row's range: this many dB below a full-scale sine reads 0.
inline constexpr float kSpectrumFloorDb = 90.0f;
// The smoothed row holds the spectra taken at every multiple of this many samples: a quarter of
// the window, so that any click falls within 256 samples of some window's centre, where the Hann
// window weighs it at least 0.85 (-1.4 dB)…
inline constexpr std::uint32_t kHeldSpectrumSpacing = 512;
// …and lowers each by 1 over this time, so a hit at full scale is gone after it.
inline constexpr double kReleaseSeconds = 0.3;

// Row r, bin k at [r * kRowLength + k].
using SoundRows = std::array<float, kRowLength * kRowCount>;

// The spectrum row's value for a bin's squared magnitude `power`: its level in dB relative to a
// full-scale sine centred on a bin, mapped -kSpectrumFloorDb → 0, 0 dB → 1, clamped.
float spectrumLevel(float power);

// The rows when there is nothing to hear: before the song, after it, without one.
void fillSilentRows(std::span<float, kRowLength * kRowCount> rows);

// Analyses one song. Construction computes the held spectra of the whole song (a transform and
// 2 KB for every 512 samples, as many bytes as the samples themselves; on up to four threads of
// its own for a long song), so that a moment costs one transform wherever it lies. Not shared
// between threads: row 0 uses its one transform.
class SongAnalysis {
  public:
    // A song without samples or rate analyses as no soundtrack.
    explicit SongAnalysis(MonoSong song);

    bool hasSong() const { return fft_.has_value(); }
    double sampleRate() const { return song_.sampleRate; }
    std::int64_t sampleCount() const { return static_cast<std::int64_t>(song_.samples.size()); }

    // The rows for the sound audible at `seconds` of the song: sample n = floor(seconds · rate)
    // is the newest each row describes. Before sample 0, from the song's length on, for a time
    // that is not a number and without a song, the silent rows.
    void analyse(double seconds, std::span<float, kRowLength * kRowCount> rows);

  private:
    float sample(std::int64_t index) const;
    void computeHeldSpectra();
    // The spectrum row of the window ending at sample `newest`, into `bins`, through `fft`.
    void spectrumEndingAt(audio_io::RealFft& fft, std::int64_t newest, float* bins) const;
    void smoothedRow(std::int64_t newest, const float* spectrum, float* smoothed) const;
    void waveformRow(std::int64_t newest, float* waveform) const;

    MonoSong song_;
    std::optional<audio_io::RealFft> fft_;
    std::array<float, kSpectrumLength> window_{};
    double releaseSamples_ = 0.0;
    // Spectrum j, of the window ending at sample j · kHeldSpectrumSpacing, at [j * kRowLength].
    std::vector<float> heldSpectra_;
};

}  // namespace vantreel::sound
