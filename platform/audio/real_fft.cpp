#include "platform/audio/real_fft.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace vantreel::audio_io {

RealFft::RealFft(int length) : length_(length) {
    if (length < 2 || (length & (length - 1)) != 0) {
        throw std::invalid_argument("Real FFT length must be a power of two: " +
                                    std::to_string(length));
    }
    const float scale = 1.0f;
    av_tx_fn function = nullptr;
    const int status = av_tx_init(&context_, &function, AV_TX_FLOAT_RDFT, 0, length, &scale, 0);
    if (status < 0) {
        char reason[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(status, reason, sizeof reason);
        throw std::runtime_error(std::string("Failed to create real FFT: ") + reason);
    }
    function_ = function;
    // The transform writes length/2 + 1 complex values; the input keeps its own block so that it
    // survives the call.
    input_ = static_cast<float*>(av_malloc(sizeof(float) * static_cast<std::size_t>(length)));
    output_ = static_cast<std::complex<float>*>(
        av_malloc(sizeof(std::complex<float>) * static_cast<std::size_t>(length / 2 + 1)));
    if (input_ == nullptr || output_ == nullptr) {
        av_free(input_);
        av_free(output_);
        av_tx_uninit(&context_);
        throw std::runtime_error("Failed to create real FFT: out of memory");
    }
}

RealFft::~RealFft() {
    av_free(input_);
    av_free(output_);
    av_tx_uninit(&context_);
}

std::span<const std::complex<float>> RealFft::transform() {
    // A forward real transform's stride is the size of one input sample.
    function_(context_, output_, input_, sizeof(float));
    // libavutil 57 leaves the imaginary part of the last bin unwritten (found under
    // AddressSanitizer, which fills new blocks); for a real input it is 0, as is bin 0's.
    const int last = length_ / 2;
    output_[0] = {output_[0].real(), 0.0f};
    output_[last] = {output_[last].real(), 0.0f};
    return {output_, static_cast<std::size_t>(last + 1)};
}

}  // namespace vantreel::audio_io
