// Opens arbitrary envelopes under arbitrary keys; seals arbitrary texts and opens them again.
#include "cipher/envelope.h"
#include "fuzz_input.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cryptbf;
    fuzz::FuzzInput input(data, size);
    const std::string key = input.Piece();
    const std::string envelope = input.Rest();
    if (key.empty()) {
        std::string untouched = "untouched";
        try {
            DecryptText(envelope, key, untouched);
            fuzz::Require(false); // an empty key must be refused
        } catch (const std::runtime_error&) {
            fuzz::Require(untouched == "untouched");
        }
        return 0;
    }
    std::string text;
    if (DecryptText(envelope, key, text)) {
        fuzz::Require(text.size() + EnvelopeMarker.size() <= envelope.size());
    }
    // In place, as the key store calls it: the same answer.
    std::string inPlace = envelope;
    std::string separate;
    fuzz::Require(DecryptText(inPlace, key, inPlace) == DecryptText(envelope, key, separate));

    // Whatever the text, it comes back exactly.
    std::string sealed;
    EncryptText(envelope, key, sealed);
    fuzz::Require(sealed.size() % EnvelopeBlockSize == 0);
    std::string opened;
    fuzz::Require(DecryptText(sealed, key, opened) && opened == envelope);
    return 0;
}
