// The scripted editors of the edit transcripts in a form Windows can start: one program, copied
// under the name of the behaviour wanted (as the POSIX transcripts use small shell scripts).
//   append FILE  adds the line "added=1"
//   look FILE    waits long enough to count as a person who looked, and changes nothing
//   quick FILE   returns at once
//   fail FILE    adds "half" and ends with status 3
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string behaviour = std::filesystem::path(argv[0]).stem().string();
    const auto append = [&](const char* text) {
        std::ofstream(argv[argc - 1], std::ios::binary | std::ios::app) << text;
    };
    if (behaviour == "append") {
        append("added=1\n");
    } else if (behaviour == "look") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    } else if (behaviour == "fail") {
        append("half");
        return 3;
    } else if (behaviour != "quick") {
        return 2;
    }
    return 0;
}
