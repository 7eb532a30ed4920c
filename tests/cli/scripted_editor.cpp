// The scripted editors of the edit transcripts in a form Windows can start: one program, copied
// under the name of the behaviour wanted (as the POSIX transcripts use small shell scripts).
//   append FILE  adds the line "added=1"
//   look FILE    waits long enough to count as a person who looked, and changes nothing
//   quick FILE   returns at once
//   fail FILE    adds "half" and ends with status 3
//   handoff FILE adds "added=1" and returns at once, leaving the file to a process of its own
//                that holds it unshared for 3 s, then adds "late=1" and lets go (as an editor
//                whose window outlives the program the edit started)
//   scripted FILE a person at work while the test changes the file: makes "startedTAG" in the
//                working folder, waits until "goTAG" is there, then saves "editedTAG.txt" as
//                FILE (TAG: the variable EDIT_TAG, empty when unset)
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <windows.h>

namespace {

// The handoff's second process: handle is the file, open without sharing, inherited.
int HoldThenAdd(const char* handle) {
    const auto file = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(handle)));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    constexpr std::string_view late = "late=1\n";
    DWORD done = 0;
    SetFilePointer(file, 0, nullptr, FILE_END);
    const bool written =
        WriteFile(file, late.data(), static_cast<DWORD>(late.size()), &done, nullptr) != 0;
    CloseHandle(file);
    return written ? 0 : 1;
}

int HandOff(const char* program, const char* path) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 4;
    }
    std::string command = std::string("\"") + program + "\" --hold " +
                          std::to_string(reinterpret_cast<std::uintptr_t>(file));
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process) == 0) {
        return 5;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(file); // the second process has its own
    return 0;
}

} // namespace

// The scripted person: see the list above.
int ActScript(const char* path) {
    const char* tag = std::getenv("EDIT_TAG");
    const std::string suffix = tag != nullptr ? tag : "";
    std::ofstream("started" + suffix).put('\n');
    for (int waited = 0; !std::filesystem::exists("go" + suffix); ++waited) {
        if (waited > 1200) {
            return 4; // a minute: the test has gone
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream edited("edited" + suffix + ".txt", std::ios::binary);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << edited.rdbuf();
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--hold") {
        return HoldThenAdd(argv[2]);
    }
    if (argc < 2) {
        return 2;
    }
    const std::string behaviour = std::filesystem::path(argv[0]).stem().string();
    const auto append = [&](const char* text) {
        std::ofstream(argv[argc - 1], std::ios::binary | std::ios::app) << text;
    };
    if (behaviour == "scripted") {
        return ActScript(argv[argc - 1]);
    }
    if (behaviour == "append") {
        append("added=1\n");
    } else if (behaviour == "look") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    } else if (behaviour == "handoff") {
        append("added=1\n");
        return HandOff(argv[0], argv[argc - 1]);
    } else if (behaviour == "fail") {
        append("half");
        return 3;
    } else if (behaviour != "quick") {
        return 2;
    }
    return 0;
}
