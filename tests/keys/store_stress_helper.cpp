// One of several processes that share a store: each round it opens a store, stores its own
// server password and reads the server password back. Exit status 0 when every read was one of
// the passwords the processes write, 1 when a read was wrong, 2 when the store raised an error.
#include "keys/key_store.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: store_stress_helper MINE OTHER ROUNDS\n";
        return 2;
    }
    const std::string mine = argv[1];
    const std::string other = argv[2];
    const int rounds = std::stoi(argv[3]);
    try {
        for (int round = 0; round < rounds; ++round) {
            const auto store = cryptbf::OpenTermReg();
            store->SetServerPass(mine);
            std::string read;
            if (!store->GetServerPass(read) || (read != mine && read != other)) {
                std::cerr << "round " << round << ": read '" << read << "'\n";
                return 1;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 2;
    }
    return 0;
}
