// set seals the changed text straight into the file's replacement: at no moment of its run is
// there a plain copy of the text in a private folder (where edit keeps its copy) or beside the
// file (watched with inotify, so that a copy made and removed at once is seen too); and a write
// that fails halfway through leaves the file as it was.
#include "file_test_support.h"
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

const std::string Password = "right";

// Every name created in the folders watched while it lives.
class CreationWatch final {
public:
    CreationWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~CreationWatch() { ::close(m_fd); }
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    bool Watch(const fs::path& folder) {
        const int watch = ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        if (watch < 0) {
            return false;
        }
        m_folders.resize(static_cast<std::size_t>(watch) + 1);
        m_folders[static_cast<std::size_t>(watch)] = folder;
        return true;
    }

    // The paths created so far.
    std::vector<fs::path> Created() {
        std::vector<fs::path> paths;
        alignas(inotify_event) std::array<char, 64 * 1024> events{};
        for (;;) {
            const ssize_t got = ::read(m_fd, events.data(), events.size());
            if (got <= 0) {
                EXPECT_TRUE(got == 0 || errno == EAGAIN) << "inotify: " << errno;
                return paths;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
                if (event->mask & IN_Q_OVERFLOW) {
                    ADD_FAILURE() << "inotify lost events";
                } else if (event->len > 0) {
                    paths.push_back(m_folders.at(static_cast<std::size_t>(event->wd)) /
                                    event->name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    std::vector<fs::path> m_folders;
};

// A scene with files/app.Key, sealed under Password from LargeText(), and the program's
// environment: $P, $PW, the value 8080 as $V, and a TMPDIR of its own.
struct Scene {
    test::TempDir dir;
    std::string text;
    std::map<std::string, std::string> environment;

    Scene() : text(LargeText()), environment(test::SceneEnvironment(dir.Path())) {
        test::WriteSceneMachineId(dir.Path());
        fs::create_directory(dir.Path() / "tmp");
        fs::create_directory(dir.Path() / "files");
        WriteBytes(dir.Path() / "files" / "app.Key", test::Sealed(text, Password));
        environment.insert({{"P", CRYPTBF_PROGRAM},
                            {"PW", Password},
                            {"V", "8080"},
                            {"TMPDIR", (dir.Path() / "tmp").string()}});
    }
    test::ProgramRun Run(const std::string& script) const {
        return test::RunProgram("/bin/sh", {"-c", script}, "", environment, dir.Path());
    }

    // Several pieces of the streams and of set's own writes, so that every step is seen.
    static std::string LargeText() {
        std::string text = "[main]\nserver=10.0.0.1\n[filler]\n";
        while (text.size() < (std::size_t{9} << 20)) {
            text += "line" + std::to_string(text.size()) + "=" + std::string(100, 'x') + "\n";
        }
        return text + "[last]\nport=1\n";
    }
};

const std::string SetPort = "$P set --password-env PW --value-env V files/app.Key last port";

TEST(SetStreaming, NoPlainCopyIsMadeAtAnyMoment) {
    const Scene scene;
    // Where a private folder can go: the memory file systems, and the scene's own TMPDIR.
    CreationWatch watch;
    std::vector<fs::path> roots{scene.dir.Path() / "tmp"};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    for (const char* memory : {"/dev/shm", runtime}) {
        if (memory != nullptr && fs::is_directory(memory)) {
            roots.emplace_back(memory);
        }
    }
    for (const auto& root : roots) {
        ASSERT_TRUE(watch.Watch(root)) << root;
    }
    // The shell becomes the program, so its process id is the program's.
    const auto run = scene.Run("echo $$ > pid && exec " + SetPort);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "files/app.Key: [last] port changed; sealed again under the key that "
                       "opened it (password)\n");
    std::string pid = ReadBytes(scene.dir.Path() / "pid");
    pid.erase(pid.find('\n'));
    const std::string itsFolders = "cryptbf-edit-" + pid + "-";

    for (const auto& created : watch.Created()) {
        const std::string name = created.filename().string();
        EXPECT_FALSE(name.starts_with(itsFolders)) << "a private folder of set: " << created;
        EXPECT_NE(created.parent_path(), scene.dir.Path() / "tmp") << "made in TMPDIR: " << created;
    }
    EXPECT_EQ(test::FolderEntries(scene.dir.Path() / "files"), std::vector<std::string>{"app.Key"});
    std::string changed = scene.text;
    changed.replace(changed.size() - 2, 1, "8080");
    EXPECT_TRUE(ReadBytes(scene.dir.Path() / "files" / "app.Key") ==
                test::Sealed(changed, Password));
}

// The file-size limit (ulimit -f, in blocks of 512 bytes) stops the replacement's writes after
// 2 MiB of the 9 written: several pieces have gone out, and the file keeps every byte.
TEST(SetStreaming, AWriteThatFailsHalfwayLeavesTheFileAsItWas) {
    const Scene scene;
    const std::string before = ReadBytes(scene.dir.Path() / "files" / "app.Key");
    const auto run = scene.Run("ulimit -f 4096 && " + SetPort);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "cryptbf: error: cannot write files/app.Key; it keeps its former content\n");
    EXPECT_TRUE(ReadBytes(scene.dir.Path() / "files" / "app.Key") == before);
    EXPECT_EQ(test::FolderEntries(scene.dir.Path() / "files"), std::vector<std::string>{"app.Key"});
}

} // namespace
} // namespace cryptbf
