// INI texts of the kinds found on the terminals, with what the Windows profile functions read from
// them and what a change of one value must give. The portable tests check the INI logic against
// these tables; under Windows (Wine) the same tables are checked against the profile functions
// themselves, so the tables are the one statement of the rules.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace cryptbf::ini::cases {

// How the profile functions decode the text: the system's code page, or UTF-8 after a
// byte-order mark. Names and values below are bytes in that encoding.
enum class Encoding { Cp1251, Utf8 };

// One lookup and its result. Section and key are spelled as the caller would ask for them, which
// may differ from the text in case and outer blanks: " main " with " PORT " finds Port=3050 under
// [Main].
struct Query {
    std::string_view section;
    // Must not be empty where a value is expected, since a test looks at the first character of
    // such a key.
    std::string_view key;
    // An empty value is a different result from none: "empty=" gives "", while "bare" without '='
    // gives nullopt.
    std::optional<std::string_view> value; // nullopt: the profile functions find nothing
};

// The views point at string literals, which live as long as the program, so the cases can be
// copied and kept freely.
struct ReadCase {
    const char* name;
    std::string_view text;
    // GetValue and SetValue are called without it; it serves a check that has to turn the bytes
    // into characters first.
    Encoding encoding;
    std::vector<Query> queries;
};

using namespace std::string_view_literals;

// Quotes show how narrow the rules are. The text d=" a " reads as a with its blanks kept, because
// one matching pair is taken off after the outer blanks. A lone quote, the mixed pair in f='x" and
// the quotes in "a" b stay as they are. Duplicates are settled by section first: "only" stands in
// the second [a], so it is not found even though no earlier key has that name.
inline const std::vector<ReadCase>& ReadCases() {
    // Built once, at the first call, and then shared, so the returned reference stays valid for
    // the rest of the run.
    static const std::vector<ReadCase> cases = {
        {"terminal settings with CR LF, a commented-out key and quotes",
         "[Main]\r\nServer = 10.0.0.5\r\nPort=3050\r\n\r\n; Port=1\r\n[Database]\r\n"
         "User=SYSDBA\r\nPassword = \"masterkey\"\r\nPath=C:\\Terminal\\base.fdb\r\n",
         Encoding::Cp1251,
         {{"Main", "Server", "10.0.0.5"},
          {"MAIN", "port", "3050"},
          {" main ", " PORT ", "3050"},
          {"Main", "; Port", "1"},
          {"database", "Password", "masterkey"},
          {"Database", "Path", "C:\\Terminal\\base.fdb"},
          {"Main", "User", std::nullopt},
          {"Missing", "Server", std::nullopt}}},
        {"LF line ends and no line end at the end",
         "[net]\nhost=a.example\nretries = 3",
         Encoding::Cp1251,
         {{"net", "host", "a.example"}, {"net", "retries", "3"}}},
        {"byte-order mark and UTF-8 names; only ASCII letters ignore case",
         "\xEF\xBB\xBF[Общие]\r\nИмя=Касса 1\r\nMode=on\r\n",
         Encoding::Utf8,
         {{"Общие", "Имя", "Касса 1"},
          {"Общие", "MODE", "on"},
          {"общие", "Имя", std::nullopt},
          {"Общие", "имя", std::nullopt}}},
        {"code page 1251 names and values",
         "[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB 1\r\n"
         "\xCF\xF3\xF2\xFC = C:\\\xC4\xE0\xED\xED\xFB\r\n",
         Encoding::Cp1251,
         {{"\xCA\xE0\xF1\xF1\xE0", "\xC8\xEC\xFF", "\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB 1"},
          {"\xCA\xE0\xF1\xF1\xE0", "\xCF\xF3\xF2\xFC", "C:\\\xC4\xE0\xED\xED\xFB"},
          {"\xEA\xE0\xF1\xF1\xE0", "\xC8\xEC\xFF", std::nullopt}}},
        {"keys before the first section belong to the empty-named one",
         "Version=2\r\n[A]\r\nx=1\r\n",
         Encoding::Cp1251,
         {{"", "Version", "2"}, {"A", "Version", std::nullopt}, {"A", "x", "1"}}},
        {"duplicate sections and keys: the first wins, a later section is never read",
         "[A]\r\nk=first\r\nk=second\r\n[a]\r\nk=third\r\nonly=later\r\n",
         Encoding::Cp1251,
         {{"A", "k", "first"}, {"a", "K", "first"}, {"A", "only", std::nullopt}}},
        {"comment lines are entries with odd names",
         "[S]\r\n;k=commented\r\n# k=hash\r\nk=real\r\n",
         Encoding::Cp1251,
         {{"S", "k", "real"}, {"S", ";k", "commented"}, {"S", "# k", "hash"}}},
        {"blanks around names and values, blanks inside kept",
         "[ S ]\r\n\t key one \t=\t value one \t\r\nj=\x1Ax\x1A\r\nm=\v v \f\r\n",
         Encoding::Cp1251,
         {{"S", "key one", "value one"},
          {" s ", "KEY ONE", "value one"},
          {"S", "j", "x"},
          {"S", "m", "v"}}},
        {"empty values and a name without '='",
         "[S]\r\nempty=\r\nblank=   \r\nbare\r\n",
         Encoding::Cp1251,
         {{"S", "empty", ""}, {"S", "blank", ""}, {"S", "bare", std::nullopt}}},
        {"a value in one pair of quotes is read without them",
         "[Q]\r\na='x'\r\nb=\"\r\nc=\"\"\r\nd=\" a \"\r\ne=\"a\" b\r\nf='x\"\r\n",
         Encoding::Cp1251,
         {{"Q", "a", "x"},
          {"Q", "b", "\""},
          {"Q", "c", ""},
          {"Q", "d", " a "},
          {"Q", "e", "\"a\" b"},
          {"Q", "f", "'x\""}}},
        {"CR alone ends a line; text after ']' is ignored",
         "[a]\rk=cr\r[b] ; note\rk=b\r",
         Encoding::Cp1251,
         {{"a", "k", "cr"}, {"b", "k", "b"}}},
        {"a '[' line without ']' is an entry of the section before",
         "[s]\r\n[t\r\nk=1\r\n",
         Encoding::Cp1251,
         {{"s", "k", "1"}, {"t", "k", std::nullopt}}},
    };
    return cases;
}

// One change and the whole text it must give. Each case has to alter something, because the test
// that runs them does not accept the outcome Unchanged.
struct SetCase {
    const char* name;
    std::string_view text;
    Encoding encoding;
    // Section and key are matched as in reading: "s" and "K" find k under [S], and the spelling
    // already in the text stays.
    std::string_view section;
    std::string_view key;
    std::string_view value;
    // Compared byte for byte, so it also fixes which line ends are written and which blanks stay.
    std::string_view expected;
};

// Added lines take the line end that the text uses: LF in "[A]\n[B]\n", CR LF in "[A]\r\nx=1", and
// CR LF for an empty text. When the last line has no end, a new key gives it one and goes without
// one itself, so "x=1" becomes "x=1\r\ny=2". A new section is different: its key line is ended, as
// in "x=1\n[B]\nk=v\n". In "k=   " the value goes directly after '=', and the blanks end up behind
// it.
inline const std::vector<SetCase>& SetCases() {
    static const std::vector<SetCase> cases = {
        {"a value changes in place; the blanks around it stay", "[S]\r\nk = old \r\nz=1\r\n",
         Encoding::Cp1251, "s", "K", "new", "[S]\r\nk = new \r\nz=1\r\n"},
        {"the first of duplicate keys in the first of duplicate sections",
         "[A]\nk=1\nk=2\n[a]\nk=3\n", Encoding::Cp1251, "a", "k", "9", "[A]\nk=9\nk=2\n[a]\nk=3\n"},
        {"a new key follows the section's last entry, before the blank line",
         "[A]\r\nx=1\r\n; end of A\r\n\r\n[B]\r\ny=2\r\n", Encoding::Cp1251, "A", "new", "v",
         "[A]\r\nx=1\r\n; end of A\r\nnew=v\r\n\r\n[B]\r\ny=2\r\n"},
        {"a new key in a section without entries", "[A]\n[B]\n", Encoding::Cp1251, "A", "k", "v",
         "[A]\nk=v\n[B]\n"},
        {"a new section goes at the end", "[A]\nx=1", Encoding::Cp1251, "B", "k", "v",
         "[A]\nx=1\n[B]\nk=v\n"},
        {"a new key after a last line without line end", "[A]\r\nx=1", Encoding::Cp1251, "A", "y",
         "2", "[A]\r\nx=1\r\ny=2"},
        {"a name without '=' gets one", "[A]\r\nbare\r\n", Encoding::Cp1251, "A", "bare", "v",
         "[A]\r\nbare=v\r\n"},
        {"an empty value with blanks after '='", "[A]\r\nk=   \r\n", Encoding::Cp1251, "A", "k",
         "v", "[A]\r\nk=v   \r\n"},
        {"a key before the first section, after the byte-order mark", "\xEF\xBB\xBF[A]\nx=1\n",
         Encoding::Utf8, "", "top", "1", "\xEF\xBB\xBFtop=1\n[A]\nx=1\n"},
        {"code page 1251 bytes go in as they are",
         "[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB 1\r\n",
         Encoding::Cp1251, "\xCA\xE0\xF1\xF1\xE0", "\xC8\xEC\xFF", "\xCA\xE0\xF1\xF1\xE0 2",
         "[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xCA\xE0\xF1\xF1\xE0 2\r\n"},
        {"blanks around the value are dropped", "[A]\r\nk=1\r\n", Encoding::Cp1251, "A", "k",
         " \tv  ", "[A]\r\nk=v\r\n"},
        {"an empty text", "", Encoding::Cp1251, "A", "k", "v", "[A]\r\nk=v\r\n"},
    };
    return cases;
}

} // namespace cryptbf::ini::cases
