// Writes its target again and again until it is killed, taking the contents of writer_contents.h
// in turn: as a plain file (mode "plain"), as a plain file through a named temporary file, as on
// file systems without unnamed ones ("named"), or as a protected file sealed under KEY ("sealed").
#include "container/protected_file.h"
#include "container/text_files.h"
#include "platform/file_io_test_hooks.h"
#include "writer_contents.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: writer_helper plain|named|sealed TARGET SIZE KEY\n";
        return 2;
    }
    const std::string_view mode = argv[1];
    const std::string target = argv[2];
    const auto size = static_cast<std::size_t>(std::stoul(argv[3]));
    const std::string key = argv[4];
    if (mode == "named") {
        cryptbf::platform::SetFileStepHook([](cryptbf::platform::FileStep step) {
            return step == cryptbf::platform::FileStep::CreateUnnamed ? EOPNOTSUPP : 0;
        });
    }
    for (std::size_t turn = 0;; turn = (turn + 1) % cryptbf::test::WriterContentCount) {
        const std::string content = cryptbf::test::WriterContent(turn, size);
        const bool written = mode == "sealed" ? cryptbf::SaveProtectedFile(target, content, key)
                                              : cryptbf::WriteTextFile(target, content);
        if (!written) {
            return 1;
        }
    }
}
