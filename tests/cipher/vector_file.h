// Reads the cipher's vector files: "[Section]" lines, then records of "Name = value" lines
// separated by blank lines; "#" starts a comment line.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cryptbf::test {

struct VectorRecord {
    std::string section;
    std::string where; // file:line [Section], for failure messages
    std::map<std::string, std::string, std::less<>> fields;

    bool Has(std::string_view name) const;
    // The field as written; throws when it is missing.
    const std::string& Value(std::string_view name) const;
    // The field decoded from hexadecimal; throws when it is missing or not hexadecimal.
    std::string Bytes(std::string_view name) const;
};

// The records of tests/data/cipher/<name>; throws when the file is missing or malformed.
std::vector<VectorRecord> ReadVectorFile(std::string_view name);

} // namespace cryptbf::test
