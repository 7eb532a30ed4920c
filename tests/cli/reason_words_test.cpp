// The reasons why the key store or a file operation failed are worded once: every reason the
// window and the library show in English is, byte for byte, what the command line shows without a
// catalog, and every text it is made of has its entry in each catalog of the program.
#include "cli/exception_text.h"
#include "cli/message_catalog.h"
#include "cli/store_reasons.h"
#include "cli/system_reason.h"
#include "keys/key_choice.h"
#include "keys/key_store.h"
#include "keys/registry_key_store.h"
#include "platform/file_io.h"
#include "platform/reason_words.h"
#include "platform/registry.h"
#include "platform/system_error.h"

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sqlite3.h>
#endif

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using platform::UserStoreFailure;
using platform::UserStoreProblem;

// The database's own words for the refusals the catalog words (the platform's English for them).
std::string DatabaseWords(UserStoreProblem problem) {
#ifndef _WIN32
    switch (problem) {
    case UserStoreProblem::DatabaseNotADatabase:
        return sqlite3_errstr(SQLITE_NOTADB);
    case UserStoreProblem::DatabaseDamaged:
        return sqlite3_errstr(SQLITE_CORRUPT);
    case UserStoreProblem::DatabaseBusy:
        return sqlite3_errstr(SQLITE_BUSY);
    case UserStoreProblem::DatabaseReadOnly:
        return sqlite3_errstr(SQLITE_READONLY);
    case UserStoreProblem::DatabaseCannotOpen:
        return sqlite3_errstr(SQLITE_CANTOPEN);
    case UserStoreProblem::DatabaseFull:
        return sqlite3_errstr(SQLITE_FULL);
    case UserStoreProblem::DatabaseIoError:
        return sqlite3_errstr(SQLITE_IOERR);
    default:
        break;
    }
#else
    static_cast<void>(problem);
#endif
    return "the database's own words";
}

// Whether the platform reports problem here: Windows keeps the store in the registry, and has no
// database to refuse it (only a refusal in the database's own words is worded alike anywhere).
bool ReportedHere(UserStoreProblem problem) {
#ifdef _WIN32
    return problem < UserStoreProblem::DatabaseNotADatabase ||
           problem == UserStoreProblem::DatabaseOther;
#else
    static_cast<void>(problem);
    return true;
#endif
}

// The system's reason of a failure, the same for every front end: the system's own words follow
// the user's language where the system has them so (Windows), which is no drift of ours.
class FixedReason final : public std::error_category {
public:
    const char* name() const noexcept override { return "fixed"; }
    std::string message(int /*condition*/) const override { return "the system's reason"; }
};

const FixedReason& SystemReasonOfTheTest() {
    static const FixedReason category;
    return category;
}

// Every failure to open the store that the platform can report: each problem, with and without a
// folder named, with a system error, and the database's words where it has them.
std::vector<UserStoreFailure> EveryStoreFailure() {
    std::vector<UserStoreFailure> failures;
    for (auto problem = UserStoreProblem::Unexplained;;
         problem = static_cast<UserStoreProblem>(static_cast<int>(problem) + 1)) {
        for (const char* store : {"", "/home/op/.config/cryptbf/store.sqlite3"}) {
            if (!ReportedHere(problem)) {
                break;
            }
            for (const char* folder : {"", "/home/op/.config"}) {
                UserStoreFailure failure;
                failure.store = store;
                failure.problem = problem;
                failure.folder = folder;
                failure.error = std::error_code(1, SystemReasonOfTheTest());
                failure.databaseText = DatabaseWords(problem);
                failures.push_back(failure);
            }
        }
        if (problem == UserStoreProblem::DatabaseOther) {
            return failures;
        }
    }
}

std::vector<StoreReason> EveryStoreReason() {
    std::vector<StoreReason> reasons;
    for (auto problem = StoreProblem::None;;
         problem = static_cast<StoreProblem>(static_cast<int>(problem) + 1)) {
        for (const StoredRole role : {StoredRole::ServerPassword, StoredRole::TerminalPassword}) {
            if (problem == StoreProblem::StoreNotOpened) {
                for (const UserStoreFailure& failure : EveryStoreFailure()) {
                    reasons.push_back({problem, role, failure});
                }
            } else {
                reasons.push_back({problem, role, {}});
            }
        }
        if (problem == StoreProblem::OtherMachine) {
            return reasons;
        }
    }
}

const std::int32_t ProgramCodes[] = {platform::FileChangedWhileRead, platform::NotAFileToRead,
                                     platform::FileChangedSinceRead,
                                     platform::FileHeldByAnotherWriter};

std::string Described(const StoreReason& reason) {
    return "problem " + std::to_string(static_cast<int>(reason.problem)) + ", role " +
           std::to_string(static_cast<int>(reason.role)) + ", store problem " +
           std::to_string(static_cast<int>(reason.storeFailure.problem)) + ", store '" +
           reason.storeFailure.store + "', folder '" + reason.storeFailure.folder + "'";
}

// No catalog is loaded in this process: the command line words every reason in English.
TEST(ReasonWords, TheCommandLineSaysInEnglishWhatTheWindowAndTheLibrarySay) {
    for (const StoreReason& reason : EveryStoreReason()) {
        SCOPED_TRACE(Described(reason));
        EXPECT_EQ(cli::StoreReasonText(reason), StoreReasonInEnglish(reason));
        // What the library reports for a store it cannot use, and the window shows.
        EXPECT_EQ(cli::ExceptionText(StoreUnusable(reason)), StoreUnusable(reason).what());
    }
    for (const UserStoreFailure& failure : EveryStoreFailure()) {
        const ServerPassNotDeleted refused(failure);
        EXPECT_EQ(cli::ExceptionText(refused), refused.what());
    }
    const RegistryError notStored = RegistryError::NotStored("ServerBFPass");
    EXPECT_EQ(cli::ExceptionText(notStored), notStored.what());
    EXPECT_EQ(std::string(notStored.what()), "Failed to set data for 'ServerBFPass'");
    for (const std::int32_t code : ProgramCodes) {
        EXPECT_EQ(cli::SystemReason(code), platform::SystemErrorTextInEnglish(code)) << code;
        EXPECT_EQ(cli::SystemReason(code), platform::SystemErrorText(code)) << code;
    }
    // A few as they have always read.
    StoreReason reason;
    reason.problem = StoreProblem::NoMachineId;
    reason.role = StoredRole::TerminalPassword;
    EXPECT_EQ(StoreReasonInEnglish(reason),
              "the stored terminal password does not open on this machine: this machine's "
              "identifier cannot be read, and the value was not sealed under the fallback key");
    reason.problem = StoreProblem::StoreNotOpened;
    reason.storeFailure.store = "/s/store.sqlite3";
    reason.storeFailure.problem = UserStoreProblem::OwnedByAnotherUser;
    EXPECT_EQ(StoreReasonInEnglish(reason), "the key store /s/store.sqlite3 cannot be used: it "
                                            "belongs to another user; it is left as it is");
}

// Takes down every text a reason is made of.
class RecordingWording final : public platform::ReasonWording {
public:
    std::string Text(std::string_view english) const override {
        m_texts.emplace(english);
        return std::string(english);
    }
    std::string SystemError(const std::error_code& error) const override { return error.message(); }
    std::string DatabaseRefusal(std::string_view english, const std::string& own) const override {
        if (!english.empty()) {
            m_texts.emplace(english);
        }
        return own;
    }
    const std::set<std::string>& Texts() const { return m_texts; }

private:
    mutable std::set<std::string> m_texts;
};

TEST(ReasonWords, EveryTextOfAReasonIsInTheCatalog) {
    const RecordingWording wording;
    for (const StoreReason& reason : EveryStoreReason()) {
        static_cast<void>(WordStoreReason(reason, wording));
    }
    std::set<std::string> texts = wording.Texts();
    texts.emplace(RegistryError::NotStoredWords);
    texts.emplace(ServerPassNotDeleted::RefusedWords);
    for (const std::int32_t code : ProgramCodes) {
        texts.emplace(platform::ProgramCodeText(code));
    }
    for (const char* path : {CRYPTBF_RU_CATALOG}) {
        SCOPED_TRACE(path);
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << "the catalog is built with the program";
        const auto catalog = cli::MessageCatalog::Parse(
            std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
        ASSERT_TRUE(catalog.has_value());
        for (const std::string& text : texts) {
            EXPECT_NE(catalog->Find(text), nullptr) << "no translation of \"" << text << "\"";
        }
    }
}

} // namespace
} // namespace cryptbf
