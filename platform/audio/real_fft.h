#pragma once

#include <complex>
#include <span>

struct AVTXContext;

namespace vantreel::audio_io {

// A forward real DFT of one fixed power-of-two length over FFmpeg's transforms: `length` samples
// in, bins 0 … length/2 out, unnormalised (a constant signal c reads c · length in bin 0). The
// transform owns both buffers, aligned as FFmpeg's vector code wants them.
class RealFft {
  public:
    // Throws std::runtime_error when FFmpeg cannot make the transform.
    explicit RealFft(int length);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int length() const { return length_; }
    // Fill this, then call transform(); the transform leaves it unchanged.
    std::span<float> input() { return {input_, static_cast<std::size_t>(length_)}; }
    // length/2 + 1 bins.
    std::span<const std::complex<float>> transform();

  private:
    using Function = void (*)(AVTXContext*, void*, void*, std::ptrdiff_t);
    int length_;
    AVTXContext* context_ = nullptr;
    Function function_ = nullptr;
    float* input_ = nullptr;
    std::complex<float>* output_ = nullptr;
};

}  // namespace vantreel::audio_io
