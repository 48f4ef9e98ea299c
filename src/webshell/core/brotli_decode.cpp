/*
 * Decodes a whole Brotli buffer into a string by driving the streaming decoder in a loop over one
 * growing output buffer. The decoder is owned by a unique_ptr whose deleter destroys it on every
 * return path.
 */
#include "webshell/core/brotli_decode.h"

#include <algorithm>
#include <brotli/decode.h>
#include <memory>

namespace webshell {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

} // namespace

std::expected<std::string, std::string> brotli_decode(std::span<const std::uint8_t> stream) {
    const DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::unexpected("brotli: cannot create a decoder");
    }
    // Text compresses to about a third; start a little above that and double whenever the decoder asks.
    std::string output(std::max<std::size_t>(stream.size() * 4, 4096), '\0');
    std::size_t produced = 0;
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    for (;;) {
        std::size_t available_out = output.size() - produced;
        // Recomputed each round, because a resize may move the buffer; the decoder keeps its own
        // position, so resuming at produced continues exactly where it stopped.
        auto* next_out = reinterpret_cast<std::uint8_t*>(output.data()) + produced;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        produced = output.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // A successful end with input left over means bytes trail the stream.
            if (available_in != 0) {
                return std::unexpected("brotli: data after the end of the stream");
            }
            output.resize(produced);
            return output;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            // Doubling keeps written bytes in place; a 1,000-byte input starts with 4,096 bytes of
            // room, then 8,192, 16,384 and so on.
            output.resize(output.size() * 2);
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // All input is handed over at once, so a request for more means the stream ends early.
            return std::unexpected("brotli: truncated stream");
        case BROTLI_DECODER_RESULT_ERROR:
            return std::unexpected(std::string("brotli: ") +
                                   BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
    }
}

} // namespace webshell
