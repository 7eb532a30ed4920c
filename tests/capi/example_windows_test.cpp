// The library's example program on Windows: the path and the password come from its wide command
// line and environment, so Cyrillic works whatever the ANSI code page (its ANSI argv would hold
// the code page's bytes, which the library refuses as no UTF-8).
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

TEST(LibraryExample, ReadsAValueOfAFileWithACyrillicNameUnderACyrillicPassword) {
    const test::TempDir dir;
    // "Имя=Касса" in code page 1251, sealed under "пароль" in 1251 as every front end seals it.
    const std::string text = "[Main]\r\nServer=10.0.0.1\r\n\xC8\xEC\xFF=\xCA\xE0\xF1\xF1\xE0\r\n";
    test::WriteBytes(dir.File("конфиг.Key"), test::Sealed(text, "\xEF\xE0\xF0\xEE\xEB\xFC"));
    const std::map<std::string, std::string> env{{"READ_INI_PASSWORD", "пароль"},
                                                 {"CRYPTBF_STORE", dir.File("store")}};

    const auto server =
        test::RunProgram(READ_INI_VALUE, {"конфиг.Key", "main", "SERVER"}, "", env, dir.Path());
    EXPECT_EQ(server.status, 0) << server.err;
    EXPECT_EQ(server.out, "10.0.0.1\r\n");
    const auto cyrillicKey =
        test::RunProgram(READ_INI_VALUE, {"конфиг.Key", "Main", "Имя"}, "", env, dir.Path());
    EXPECT_EQ(cyrillicKey.status, 0) << cyrillicKey.err;
    EXPECT_EQ(cyrillicKey.out, "\xCA\xE0\xF1\xF1\xE0\r\n");
}

} // namespace
} // namespace cryptbf
