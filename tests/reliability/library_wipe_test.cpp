// The C library leaves no plain text and no password in freed memory: a text deciphered in many
// pieces grows no string that reallocates (also when the file grows after it was judged), and
// reading or setting one value holds nothing it frees unwiped.
#include "app/password_text.h"
#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "cryptbf.h"
#include "freed_memory_scan.h"
#include "keys/key_store.h"
#include "store_environment.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

// On the first line, so that it lies in the first piece deciphered: the piece a growing string
// would copy and free.
const std::string Marker = "Plain-text-marker-0123456789-abcdefghij-ABCDEFGHIJ-0123456789";
const std::string Password = "Пароль-library-wipe-check-0123456789";

// A text that starts with the marker, in a string sized once: the test's own copies of the marker
// in freed memory (a grown string, a temporary) could be handed to a later block of the code under
// test, and be taken for its leak.
std::string WithMarker(std::string_view rest) {
    std::string text;
    text.reserve(2 * StreamChunkSize);
    text.append("; ").append(Marker).append("\r\n").append(rest);
    return text;
}

class LibraryWiping : public ::testing::Test {
protected:
    LibraryWiping() : m_key(PasswordBytes(Password)), m_path(m_env.Dir().File("large.Key")) {
        // Longer than one piece, so that the text comes in several.
        std::string text = WithMarker("[Main]\r\nServer=10.0.0.1\r\n[Filler]\r\n");
        while (text.size() <= StreamChunkSize + StreamChunkSize / 2) {
            text += "line=" + std::string(1000, 'x') + "\r\n";
        }
        EXPECT_TRUE(SaveProtectedFile(m_path, text, m_key));
        m_size = text.size();
    }

    test::StoreEnvironment m_env;
    std::string m_key;
    std::string m_path;
    std::size_t m_size = 0;
};

TEST_F(LibraryWiping, OpeningALargeFileFreesNoPlainText) {
    char* text = nullptr;
    std::size_t size = 0;
    {
        const test::FreedBlockScan scan({Marker, m_key});
        ASSERT_EQ(cryptbf_open_file(m_path.c_str(), Password.data(), Password.size(),
                                    CRYPTBF_KEYS_PASSWORD, &text, &size, nullptr),
                  CRYPTBF_OK);
        EXPECT_EQ(scan.Found(), 0) << "blocks freed with the plain text or the key in them";
    }
    EXPECT_EQ(size, m_size);
    EXPECT_EQ(std::memcmp(text + 2, Marker.data(), Marker.size()), 0);
    cryptbf_free(text);
}

TEST_F(LibraryWiping, ReadingAndSettingAValueFreeNoPlainText) {
    const test::FreedBlockScan scan({Marker, m_key});
    char* value = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(cryptbf_get_value(m_path.c_str(), Password.data(), Password.size(),
                                CRYPTBF_KEYS_PASSWORD, "Main", "Server", &value, &size, nullptr),
              CRYPTBF_OK);
    EXPECT_EQ(std::string(value, size), "10.0.0.1");
    cryptbf_free(value);
    ASSERT_EQ(cryptbf_set_value(m_path.c_str(), Password.data(), Password.size(),
                                CRYPTBF_KEYS_PASSWORD, "Main", "Server", "10.0.0.2", 8, nullptr),
              CRYPTBF_OK);
    EXPECT_EQ(scan.Found(), 0) << "blocks freed with the plain text or the key in them";
}

// Serves the machine identifier through a FIFO once: the library, reading the stored server
// password, waits in its open until first() has run, so that first() happens between the file's
// judgement and its reading. Then a plain file with the identifier takes the FIFO's place, for
// whatever reads it later.
class MachineIdFifo final {
public:
    MachineIdFifo(std::string path, std::function<void()> first)
        : m_path(std::move(path)), m_thread([this, first = std::move(first)] { Serve(first); }) {}
    ~MachineIdFifo() {
        m_stop = true;
        m_thread.join();
    }
    MachineIdFifo(const MachineIdFifo&) = delete;
    MachineIdFifo& operator=(const MachineIdFifo&) = delete;

    bool Served() const { return m_served.load(); }

private:
    void Serve(const std::function<void()>& first) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd = -1;
        // Fails (ENXIO) until a reader waits in its open.
        while (fd < 0 && !m_stop && std::chrono::steady_clock::now() < giveUp) {
            fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (fd < 0) {
            return;
        }
        first();
        const std::string line = std::string(test::TestMachineId) + "\n";
        const std::string plain = m_path + ".plain";
        test::WriteBytes(plain, line);
        std::filesystem::rename(plain, m_path);
        static_cast<void>(::write(fd, line.data(), line.size()));
        ::close(fd);
        m_served = true;
    }

    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_served{false};
    std::thread m_thread;
};

// Another writer replaces the file while the library opens it (here: while it reads the stored
// keys, after it has read the file): the open gives the whole version it read, judged and
// deciphered from the same bytes, and leaves no copy of that text in freed memory.
TEST_F(LibraryWiping, AFileReplacedWhileItIsOpenedGivesTheVersionReadAndLeavesNoPlainText) {
    OpenTermReg()->SetServerPass("server-key");
    const std::string path = m_env.Dir().File("replaced.Key");
    std::string original = WithMarker("");
    while (original.size() <= StreamChunkSize + StreamChunkSize / 2) {
        original += "line=" + std::string(1000, 'y') + "\r\n";
    }
    ASSERT_TRUE(SaveProtectedFile(path, original, "server-key"));
    const std::string fifo = m_env.Dir().File("machine-id-fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const test::ScopedEnv machineId("CRYPTBF_MACHINE_ID_FILE", fifo);

    char* text = nullptr;
    std::size_t size = 0;
    cryptbf_status status = CRYPTBF_ERR_INTERNAL;
    {
        const MachineIdFifo served(fifo, [&] {
            EXPECT_TRUE(SaveProtectedFile(path, "[Main]\r\nServer=10.0.0.2\r\n", "server-key"));
        });
        const test::FreedBlockScan scan({Marker});
        status = cryptbf_open_file(path.c_str(), nullptr, 0, CRYPTBF_KEYS_PASSWORD_THEN_STORED,
                                   &text, &size, nullptr);
        EXPECT_EQ(scan.Found(), 0) << "blocks freed with the plain text in them";
        EXPECT_TRUE(served.Served()) << "the library never read the machine identifier";
    }
    ASSERT_EQ(status, CRYPTBF_OK);
    EXPECT_EQ(std::string(text, size), original);
    cryptbf_free(text);
}

} // namespace
} // namespace cryptbf
