#include "keys/read_once_store.h"

#include "platform/secure_wipe.h"

#include <utility>

namespace cryptbf {
namespace {

StoredPassword CopyOf(const StoredPassword& read) {
    StoredPassword copy(read.state, read.reason);
    copy.password = read.password;
    return copy;
}

void Wipe(std::optional<std::string>& text) {
    if (text) {
        platform::SecureWipe(*text);
        text.reset();
    }
}

} // namespace

ReadOnceStore::ReadOnceStore(std::shared_ptr<ITermReg> store) : m_store(std::move(store)) {}

ReadOnceStore::~ReadOnceStore() {
    Forget();
}

void ReadOnceStore::Forget() {
    m_server.reset(); // StoredPassword wipes its password
    m_terminal.reset();
    Wipe(m_serverPass);
    Wipe(m_termPass);
}

bool ReadOnceStore::GetTermPass(std::string& password) {
    const std::lock_guard guard(m_lock);
    if (m_termPass) {
        platform::SecureWipe(password);
        password = *m_termPass;
        return true;
    }
    const bool found = m_store->GetTermPass(password);
    if (!found) {
        m_terminal.reset(); // a new one was stored
    }
    m_termPass = password;
    return found;
}

bool ReadOnceStore::GetServerPass(std::string& password) {
    const std::lock_guard guard(m_lock);
    if (!m_serverPass) {
        std::string read;
        m_serverPassFound = m_store->GetServerPass(read);
        m_serverPass = std::move(read);
    }
    platform::SecureWipe(password);
    password = *m_serverPass;
    return m_serverPassFound;
}

void ReadOnceStore::SetServerPass(std::string_view password) {
    const std::lock_guard guard(m_lock);
    Forget();
    m_store->SetServerPass(password);
}

bool ReadOnceStore::DelServerPass() {
    const std::lock_guard guard(m_lock);
    Forget();
    return m_store->DelServerPass();
}

std::optional<platform::UserStoreFailure> ReadOnceStore::DeleteServerPass() {
    const std::lock_guard guard(m_lock);
    Forget();
    return m_store->DeleteServerPass();
}

StoredPassword ReadOnceStore::ReadServerPass() {
    const std::lock_guard guard(m_lock);
    if (!m_server) {
        m_server = m_store->ReadServerPass();
    }
    return CopyOf(*m_server);
}

StoredPassword ReadOnceStore::ReadTermPass() {
    const std::lock_guard guard(m_lock);
    if (!m_terminal) {
        m_terminal = m_store->ReadTermPass();
    }
    return CopyOf(*m_terminal);
}

} // namespace cryptbf
