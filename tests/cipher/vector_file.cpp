/*
 * Turns a vector file into records and decodes their fields on demand. ReadVectorFile goes line by
 * line with two pieces of state, the current section and whether a record is open; the first field
 * after a blank line or section header starts a new record. Errors carry the file name and line,
 * so a bad vector can be found from the message.
 */
#include "vector_file.h"

#include "temp_dir.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace cryptbf::test {
namespace {

// Also strips the carriage return that getline leaves on lines ending in CR LF. The result points
// into the argument and must not outlive it.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool VectorRecord::Has(std::string_view name) const {
    return fields.find(name) != fields.end();
}

// The reference lives as long as the record's field.
const std::string& VectorRecord::Value(std::string_view name) const {
    const auto found = fields.find(name);
    if (found == fields.end()) {
        throw std::runtime_error(where + ": no field " + std::string(name));
    }
    return found->second;
}

// An empty value is valid and gives no bytes, which is how an empty text is written.
std::string VectorRecord::Bytes(std::string_view name) const {
    const std::string& hex = Value(name);
    if (hex.size() % 2 != 0) {
        throw std::runtime_error(where + ": odd number of hex digits in " + std::string(name));
    }
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            throw std::runtime_error(where + ": not hexadecimal: " + std::string(name));
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::vector<VectorRecord> ReadVectorFile(std::string_view name) {
    const auto path = std::filesystem::path(CRYPTBF_TEST_DATA_DIR) / "cipher" / name;
    std::istringstream lines(ReadBytes(path));
    std::vector<VectorRecord> records;
    std::string section;
    bool inRecord = false;
    int number = 0;
    for (std::string raw; std::getline(lines, raw);) {
        ++number;
        const std::string_view line = Trim(raw);
        const std::string where = std::string(name) + ":" + std::to_string(number);
        // Ends the record but keeps the section, so several records can share one header.
        if (line.empty()) {
            inRecord = false;
            continue;
        }
        // Leaves an open record open. A '#' further along a line belongs to the value.
        if (line.front() == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            section = std::string(line.substr(1, line.size() - 2));
            inRecord = false;
            continue;
        }
        const auto equals = line.find('=');
        // The first '=' splits the line, so a value may contain more of them.
        if (equals == std::string_view::npos || section.empty()) {
            throw std::runtime_error(where + ": expected a section or Name = value");
        }
        // Opened by a field rather than by a blank line, so repeated blank lines make no empty
        // records.
        if (!inRecord) {
            records.push_back({section, where + " [" + section + "]", {}});
            inRecord = true;
        }
        const auto field = std::string(Trim(line.substr(0, equals)));
        // emplace keeps the first value and reports false for a repeated name.
        if (!records.back().fields.emplace(field, Trim(line.substr(equals + 1))).second) {
            throw std::runtime_error(where + ": field " + field + " given twice");
        }
    }
    // Without this, a test looping over an empty file would pass with nothing checked.
    if (records.empty()) {
        throw std::runtime_error(std::string(name) + ": no records");
    }
    return records;
}

} // namespace cryptbf::test
