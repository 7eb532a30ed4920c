// Looks for the signature in arbitrary texts, with separate and shared in and out strings.
#include "container/protected_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cryptbf;
    const std::string text = fuzz::FuzzInput(data, size).Rest();
    std::string body = "untouched";
    const bool found = StripSignature(text, body);
    if (found) {
        fuzz::Require(body == text.substr(CipherSignature.size()));
    } else {
        fuzz::Require(body == "untouched");
    }
    std::string shared = text;
    fuzz::Require(StripSignature(shared, shared) == found);
    fuzz::Require(shared == (found ? body : text));
    return 0;
}
