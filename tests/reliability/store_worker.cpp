// One of several processes that use one key store at once. Each round it opens the store and
// stores its own server password, reads the server password, deletes it, or asks for the
// terminal password (which creates one when none opens). Exit status 0 when every read was a
// value some worker wrote, 1 when a read was anything else, 2 when the store raised an error
// (a busy store must make a process wait, never fail).
#include "keys/key_store.h"

#include <exception>
#include <iostream>
#include <random>
#include <string>

namespace {

bool IsWorkerValue(const std::string& text) {
    return text.starts_with("writer-") && text.size() <= 32;
}

bool IsGuidText(const std::string& text) {
    return text.size() == 38 && text.front() == '{' && text.back() == '}';
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: store_worker ID ROUNDS\n";
        return 2;
    }
    const std::string id = argv[1];
    const int rounds = std::stoi(argv[2]);
    std::mt19937 random(static_cast<unsigned>(std::stoul(id)));
    std::uniform_int_distribution<int> operation(0, 3);
    try {
        for (int round = 0; round < rounds; ++round) {
            const auto store = cryptbf::OpenTermReg();
            std::string read;
            switch (operation(random)) {
            case 0:
                store->SetServerPass("writer-" + id + "-" + std::to_string(round));
                break;
            case 1:
                if (store->GetServerPass(read) ? !IsWorkerValue(read) : !read.empty()) {
                    std::cerr << "round " << round << ": server password '" << read << "'\n";
                    return 1;
                }
                break;
            case 2:
                store->DelServerPass();
                break;
            default:
                store->GetTermPass(read);
                if (!IsGuidText(read)) {
                    std::cerr << "round " << round << ": terminal password '" << read << "'\n";
                    return 1;
                }
                break;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 2;
    }
    return 0;
}
