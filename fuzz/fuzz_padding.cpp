// Removes padding from arbitrary texts; pads arbitrary texts and takes the padding off again.
#include "cipher/envelope.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cryptbf;
    fuzz::FuzzInput input(data, size);
    // Gives 1 to 16, never 0, which the remainder check below could not divide by: a byte of 31
    // gives 1 + 15 = 16.
    const std::size_t blockSize = 1 + input.Byte() % 16;
    const std::string text = input.Rest();

    std::string unpadded;
    RemovePadding(text, blockSize, unpadded);
    fuzz::Require(unpadded.size() <= text.size() && text.starts_with(unpadded));

    if (text.empty()) {
        return 0;
    }
    std::string padded;
    AddPadding(text, blockSize, padded);
    fuzz::Require(padded.size() % blockSize == 0 && padded.size() > 0);
    // Padding adds at most one block. The sizes are unsigned, so a padded text shorter than its
    // source would wrap to a huge difference and fail here too.
    fuzz::Require(padded.size() - text.size() <= blockSize);
    std::string back;
    RemovePadding(padded, blockSize, back);
    fuzz::Require(back == text);
    return 0;
}
