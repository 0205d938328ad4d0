/*
 * Turns one Layer III frame at a time into 16-bit PCM through an mpg123 feed. The constructor
 * fixes the output format and opens the feed; Decode then pushes a frame in, drains what the
 * library can produce into a member buffer and hands out a pointer to it. The feed carries state
 * from one frame to the next, so frames belong in stream order. A frame the library rejects costs
 * only that state: the feed is reopened and the caller gets Refused, while failures of set-up,
 * memory or closing raise.
 */
#include "audio/Decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mpg123.h>

#include "base/Caller.h"

namespace mivelo {

namespace {

// Only Layer III frames are taken: the measurement stands in for a Layer-3
// decoder, and Layer I/II streams must measure as "nothing decodes".
bool IsLayer3Frame(const uint8_t* frame, uint32_t size) {
    // The layer bits hold 1 for Layer III: a second byte of 0xFB shifted right by one is 0x7D,
    // whose low two bits are 01.
    return size >= 4 && ((frame[1] >> 1) & 3) == 1;
}

class TMpg123Decoder final : public TFrameDecoder {
public:
    TMpg123Decoder(const TDecoderFormat& format, const TMessageTable& messages)
        : handle_(nullptr, &mpg123_delete) {
        int error = MPG123_OK;
        handle_.reset(mpg123_new(nullptr, &error));
        if (!handle_ || !Configure(format))
            throw TUserError(messages.Text(TMessage::AcmStreamOpenFailed));
        // The feed stands in for the prepared stream header.
        if (mpg123_open_feed(handle_.get()) != MPG123_OK)
            throw TUserError(TText::DecoderPrepareFailed, {"mpg123_open_feed"});
        // Set last: a throw above skips the destructor, and handle_ alone then frees the library's
        // handle.
        open_ = true;
    }

    ~TMpg123Decoder() override {
        if (open_) mpg123_close(handle_.get());
    }

    TDecodeResult Decode(const uint8_t* frame, uint32_t size, TDecodedFrame& out) override {
        out = TDecodedFrame{};
        if (!IsLayer3Frame(frame, size)) return TDecodeResult::Refused;
        mpg123_handle* mh = handle_.get();
        if (mpg123_feed(mh, frame, size) != MPG123_OK) return Refuse();
        uint32_t count = 0;
        for (;;) {
            off_t number = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int result = mpg123_decode_frame(mh, &number, &audio, &bytes);
            // This result announces the output format and brings no samples, so the loop asks
            // again for the same frame.
            if (result == MPG123_NEW_FORMAT) continue;
            if (result == MPG123_OK) {
                // Counts all channels together: 1152 stereo samples arrive as 4608 bytes and give
                // 2304.
                const size_t samples = bytes / 2;
                // count never exceeds the buffer's size, so the subtraction cannot wrap.
                if (samples > samples_.size() - count)
                    AssertionFailed("decoded frame larger than the output buffer");
                const auto* begin = reinterpret_cast<const int16_t*>(audio);
                std::copy(begin, begin + samples, samples_.begin() + count);
                count += static_cast<uint32_t>(samples);
                continue;
            }
            // Running out of input is the normal end of a frame. If nothing came out before it,
            // the result is still Ok, with SampleCount 0.
            if (result == MPG123_NEED_MORE || result == MPG123_DONE) break;
            // Lack of memory is not the frame's doing, so it ends the measurement with an error
            // instead of passing as one refused frame.
            if (mpg123_errcode(mh) == MPG123_OUT_OF_MEM) {
                char code[16];
                std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(MPG123_OUT_OF_MEM));
                throw TUserError(TText::DecoderConvertFailed, {code});
            }
            return Refuse();
        }
        long held = 0;
        double heldReal = 0;
        if (mpg123_getstate(mh, MPG123_BUFFERFILL, &held, &heldReal) != MPG123_OK || held < 0)
            held = 0;
        // Bytes still waiting in the feed count as not used: 417 fed with 17 held gives 400. Held
        // bytes can include some from earlier frames, so a total of size or more gives 0 rather
        // than wrapping.
        out.BytesUsed = held >= static_cast<long>(size) ? 0 : size - static_cast<uint32_t>(held);
        out.Samples = samples_.data();
        out.SampleCount = count;
        return TDecodeResult::Ok;
    }

    void Close() override {
        // Cleared before the call, so that the destructor does not close a second time when this
        // raises.
        open_ = false;
        if (mpg123_close(handle_.get()) != MPG123_OK)
            throw TUserError(TText::DecoderCloseFailed, {"mpg123_close"});
    }

private:
    bool Configure(const TDecoderFormat& format) {
        mpg123_handle* mh = handle_.get();
        // Quiet: no text on stderr. No gapless trimming and no read-ahead, so
        // each frame fed comes out whole and at once.
        const bool flags =
            mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
            mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK &&
            mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_NO_READAHEAD, 0) == MPG123_OK &&
            mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME, 0) == MPG123_OK;
        // Clearing the accepted formats first leaves the one added below as the only output the
        // library may choose.
        if (!flags || mpg123_format_none(mh) != MPG123_OK) return false;
        const int channels = format.Channels == 1 ? MPG123_MONO : MPG123_STEREO;
        return mpg123_format(mh, static_cast<long>(format.SampleRate), channels,
                             MPG123_ENC_SIGNED_16) == MPG123_OK;
    }

    // A frame the decoder choked on may leave bytes in its buffer; a fresh
    // feed keeps them from spoiling the next frame.
    TDecodeResult Refuse() {
        // open_ follows the outcome of the reopening, so the destructor closes only a feed that is
        // open.
        open_ = mpg123_open_feed(handle_.get()) == MPG123_OK;
        if (!open_) throw TUserError(TText::DecoderPrepareFailed, {"mpg123_open_feed"});
        return TDecodeResult::Refused;
    }

    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle_;
    bool open_ = false;
    // 32768 bytes, as the measurement's destination buffer.
    std::array<int16_t, 16384> samples_{};
};

} // namespace

std::unique_ptr<TFrameDecoder> OpenFrameDecoder(const TDecoderFormat& format,
                                                const TMessageTable& messages) {
    return std::make_unique<TMpg123Decoder>(format, messages);
}

} // namespace mivelo
