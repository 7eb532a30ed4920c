// The key store reading stored values of any type and content, under any machine identifier:
// never a crash or an error that leaves the store, and the answers keep their promises.
#include "fuzz_input.h"
#include "isolated_store.h"
#include "keys/registry_key_store.h"
#include "platform/registry.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cryptbf;
    using platform::RegistryType;
    fuzz::FuzzInput input(data, size);
    const auto& folder = fuzz::IsolatedFolder();
    std::ofstream(folder / "machine-id", std::ios::binary | std::ios::trunc) << input.Piece();

    const auto type = static_cast<RegistryType>(input.Byte() % 12);
    const std::string_view name = input.Byte() % 2 == 0 ? ServerBFPass : TermBFPass;
    const std::string value = input.Rest();
    {
        auto key = platform::RegistryKey::OpenCurrentUser(TermRegKeyPath);
        fuzz::Require(key.WriteValue(name, type, value));
    }
    TTermReg store;
    std::string server = "former";
    if (!store.GetServerPass(server)) {
        fuzz::Require(server.empty());
    }
    std::string terminal;
    const bool stored = store.GetTermPass(terminal);
    fuzz::Require(!terminal.empty());
    if (!stored) {
        // A new terminal password was made and stored: the next request finds it.
        std::string again;
        fuzz::Require(store.GetTermPass(again) && again == terminal);
    }
    return 0;
}
