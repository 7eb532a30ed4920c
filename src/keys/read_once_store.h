// A key store that reads each stored password once: a run of many files asks the key-choice rule
// for every file, and the store's database and the machine identifier need not be read again for
// each. Writes go through to the store and drop what was read. Safe to share between threads.
#pragma once

#include "keys/key_store.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace cryptbf {

class ReadOnceStore final : public ITermReg {
public:
    explicit ReadOnceStore(std::shared_ptr<ITermReg> store);
    ~ReadOnceStore() override;
    ReadOnceStore(const ReadOnceStore&) = delete;
    ReadOnceStore& operator=(const ReadOnceStore&) = delete;

    // The first call asks the store (which may make and store a new terminal password); later
    // calls give what it then held, with true.
    bool GetTermPass(std::string& password) override;
    bool GetServerPass(std::string& password) override;
    void SetServerPass(std::string_view password) override;
    bool DelServerPass() override;
    std::optional<platform::UserStoreFailure> DeleteServerPass() override;
    StoredPassword ReadServerPass() override;
    StoredPassword ReadTermPass() override;

private:
    void Forget();

    std::shared_ptr<ITermReg> m_store;
    std::mutex m_lock;
    std::optional<StoredPassword> m_server;
    std::optional<StoredPassword> m_terminal;
    std::optional<std::string> m_serverPass; // GetServerPass's answer
    bool m_serverPassFound = false;
    std::optional<std::string> m_termPass; // GetTermPass's answer
};

} // namespace cryptbf
