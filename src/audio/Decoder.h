// Decoding for measurement: one MPEG audio frame at a time to 16-bit PCM.
// The measurement only needs this small interface; tests put a fake behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/MessageTable.h"

namespace mivelo {

// The output the decoder is fixed to: 16-bit signed samples, channels
// interleaved, at the file's rate and channel count.
struct TDecoderFormat {
    uint32_t SampleRate = 0;
    uint32_t Channels = 0; // 1 or 2
};

enum class TDecodeResult {
    Ok,
    Refused, // the decoder could not convert this frame; the next one may work
};

struct TDecodedFrame {
    uint32_t BytesUsed = 0; // of the bytes handed in
    const int16_t* Samples = nullptr;
    uint32_t SampleCount = 0; // all channels together
};

class TFrameDecoder {
public:
    virtual ~TFrameDecoder() = default;
    // Decodes one whole frame. On Ok, out holds the frame's samples, valid
    // until the next call. Failures of the decoder itself raise the user's text.
    virtual TDecodeResult Decode(const uint8_t* frame, uint32_t size, TDecodedFrame& out) = 0;
    // Releases the stream; raises when that fails. The destructor releases
    // quietly when Close was not reached.
    virtual void Close() {}
};

using TDecoderFactory = std::function<std::unique_ptr<TFrameDecoder>(const TDecoderFormat&)>;

// The decoder of the program (libmpg123). Raises AcmStreamOpenFailed when the
// decoder cannot be set up for the format.
std::unique_ptr<TFrameDecoder> OpenFrameDecoder(const TDecoderFormat& format,
                                                const TMessageTable& messages);

} // namespace mivelo
