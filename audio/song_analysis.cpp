#include "audio/song_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantreel::sound {

namespace {

// A full-scale sine centred on a bin reads the window's sum over two: 2048 / 4 with Hann.
constexpr double kFullScaleMagnitude = kSpectrumLength / 4.0;

// Row value of a bin's squared magnitude: 10·log10(power / fullScale²) dB, mapped so that
// -kSpectrumFloorDb reads 0 and 0 dB reads 1.
constexpr float kPowerScale = 10.0f / kSpectrumFloorDb;
const float kPowerOffset =
    1.0f - static_cast<float>(20.0 * std::log10(kFullScaleMagnitude)) / kSpectrumFloorDb;

float spectrumValue(float power) {
    // Silence is log10(0) = -infinity, which clamps to 0.
    return std::clamp(kPowerOffset + kPowerScale * std::log10(power), 0.0f, 1.0f);
}

}  // namespace

void fillSilentRows(std::span<float, kRowLength * kRowCount> rows) {
    std::fill(rows.begin(), rows.begin() + kWaveformRow * kRowLength, 0.0f);
    std::fill(rows.begin() + kWaveformRow * kRowLength, rows.end(), 0.5f);
}

SongAnalysis::SongAnalysis(MonoSong song) : song_(std::move(song)) {
    if (song_.samples.empty() || !(song_.sampleRate > 0.0)) {
        return;
    }
    fft_.emplace(static_cast<int>(kSpectrumLength));
    // The periodic Hann window, whose sum is exactly half its length.
    for (std::uint32_t i = 0; i < kSpectrumLength; ++i) {
        window_[i] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kSpectrumLength));
    }
    releaseSamples_ = kReleaseSeconds * song_.sampleRate;
    // Every held spectrum younger than the release, plus one for the boundary.
    const auto slots =
        static_cast<std::size_t>(std::floor(releaseSamples_ / kHeldSpectrumSpacing)) + 2;
    heldIndices_.assign(slots, -1);
    heldSpectra_.assign(slots * kRowLength, 0.0f);
}

void SongAnalysis::analyse(double seconds, std::span<float, kRowLength * kRowCount> rows) {
    const double position = std::floor(seconds * song_.sampleRate);
    if (!hasSong() || !(position >= 0.0) || position >= static_cast<double>(sampleCount())) {
        fillSilentRows(rows);
        return;
    }
    const auto newest = static_cast<std::int64_t>(position);
    float* spectrum = rows.data() + kSpectrumRow * kRowLength;
    spectrumEndingAt(newest, spectrum);
    smoothedRow(newest, spectrum, rows.data() + kSmoothedRow * kRowLength);
    waveformRow(newest, rows.data() + kWaveformRow * kRowLength);
}

float SongAnalysis::sample(std::int64_t index) const {
    // Before the song is silence; nothing after it is ever read.
    return index < 0 ? 0.0f : song_.samples[static_cast<std::size_t>(index)];
}

void SongAnalysis::spectrumEndingAt(std::int64_t newest, float* bins) {
    const std::span<float> input = fft_->input();
    const std::int64_t oldest = newest - (kSpectrumLength - 1);
    // Before the song is silence: the window's first `silent` weights meet no samples.
    const auto silent =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(-oldest, 0, kSpectrumLength));
    std::fill(input.begin(), input.begin() + silent, 0.0f);
    const float* samples = song_.samples.data() + (oldest + silent);
    for (std::uint32_t i = silent; i < kSpectrumLength; ++i) {
        input[i] = window_[i] * samples[i - silent];
    }
    const auto spectrum = fft_->transform();
    for (std::uint32_t k = 0; k < kRowLength; ++k) {
        // Not std::norm: for float it squares std::abs, a hypot, several times slower.
        const float re = spectrum[k].real();
        const float im = spectrum[k].imag();
        bins[k] = spectrumValue(re * re + im * im);
    }
}

const float* SongAnalysis::heldSpectrum(std::int64_t index) {
    const auto slot = static_cast<std::size_t>(index) % heldIndices_.size();
    float* bins = heldSpectra_.data() + slot * kRowLength;
    if (heldIndices_[slot] != index) {
        spectrumEndingAt(index * kHeldSpectrumSpacing, bins);
        heldIndices_[slot] = index;
    }
    return bins;
}

// The largest of the spectrum now and every held spectrum at or before now, each lowered by its
// age over the release time; then not below 0. Held spectra older than the release are lowered
// by 1 or more and cannot win.
void SongAnalysis::smoothedRow(std::int64_t newest, const float* spectrum, float* smoothed) {
    std::copy(spectrum, spectrum + kRowLength, smoothed);
    const std::int64_t latest = newest / kHeldSpectrumSpacing;
    for (std::int64_t index = latest; index >= 0; --index) {
        const auto age = static_cast<double>(newest - index * kHeldSpectrumSpacing);
        if (age >= releaseSamples_) {
            break;
        }
        const auto drop = static_cast<float>(age / releaseSamples_);
        const float* held = heldSpectrum(index);
        for (std::uint32_t k = 0; k < kRowLength; ++k) {
            smoothed[k] = std::max(smoothed[k], held[k] - drop);
        }
    }
}

void SongAnalysis::waveformRow(std::int64_t newest, float* waveform) const {
    const std::int64_t oldest = newest - (kRowLength - 1);
    for (std::uint32_t i = 0; i < kRowLength; ++i) {
        waveform[i] = std::clamp(0.5f + 0.5f * sample(oldest + i), 0.0f, 1.0f);
    }
}

}  // namespace vantreel::sound
