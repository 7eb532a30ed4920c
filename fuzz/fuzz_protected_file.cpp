// Opens arbitrary files as protected files with the stored keys (a store of the run's own, which
// holds a server password): never a crash, and a file without the signature comes back as read.
#include "container/protected_file.h"
#include "fuzz_input.h"
#include "isolated_store.h"
#include "keys/key_store.h"
#include "log/logger.h"

#include <fstream>

namespace {

const std::filesystem::path& FilePath() {
    static const auto path = cryptbf::fuzz::IsolatedFolder() / "file.key";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ofstream(cryptbf::fuzz::IsolatedFolder() / "machine-id")
        << "0123456789abcdef0123456789abcdef\n";
    cryptbf::StartLogging(); // the loader logs which key opened a file
    cryptbf::OpenTermReg()->SetServerPass("server");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cryptbf;
    const std::string content = fuzz::FuzzInput(data, size).Rest();
    std::ofstream(FilePath(), std::ios::binary | std::ios::trunc) << content;
    std::string text;
    const bool opened = LoadProtectedFile(FilePath().string(), text);
    if (std::string body; !StripSignature(content, body)) {
        fuzz::Require(opened && text == content);
    }
    return 0;
}
