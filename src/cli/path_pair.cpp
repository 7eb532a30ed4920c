#include "cli/path_pair.h"

#include "cli/translation.h"
#include "cli/usage_error.h"
#include "platform/file_io.h"
#include "platform/file_version.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace cryptbf::cli {

namespace {

namespace fs = std::filesystem;

fs::path FromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

bool EndsInSeparator(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const char last = path.back();
#ifdef _WIN32
    return last == '/' || last == '\\';
#else
    return last == '/';
#endif
}

// Whether two paths name one file: the same name, or (when it exists) the same file as the file
// system tells files apart, whatever the letter case on Windows and through links.
bool SameFile(const std::string& a, const std::string& b) {
    if (FromUtf8(a).lexically_normal() == FromUtf8(b).lexically_normal()) {
        return true;
    }
    const auto first = platform::VersionAt(a);
    const auto second = platform::VersionAt(b);
    return first && second && first->volume == second->volume && first->file == second->file;
}

} // namespace

bool NamesFolder(const std::string& path) {
    // The overload with an error code does not throw: a path that is missing or cannot be examined
    // simply counts as no folder.
    std::error_code error;
    return EndsInSeparator(path) || fs::is_directory(FromUtf8(path), error);
}

PathPair CompletePathPair(BatchDirection direction, std::span<const std::string> paths) {
    PathPair pair{paths[0], paths.size() > 1 ? paths[1] : std::string{}, std::nullopt};
    const bool intoFolder = paths.size() > 1 && NamesFolder(pair.output);
    if (paths.size() > 1 && !intoFolder) {
        // Both given: taken as they are, but never the file read as the file written (a
        // replaced source would be gone before it is read whole), however it is named.
        if (pair.input != "-" && pair.output != "-" && SameFile(pair.input, pair.output)) {
            throw UsageError(
                Format(Tr("{0} would be both the file read and the file written"), {pair.output}),
                Tr("give another path for the output"));
        }
        return pair;
    }
    if (pair.input == "-") {
        if (intoFolder) {
            throw UsageError(
                Format(Tr("standard input has no name to give its output in {0}"), {pair.output}),
                Tr("give the output file's path instead of the folder"));
        }
        pair.output = "-";
        return pair;
    }
    const std::optional<std::string> folder =
        intoFolder ? std::optional<std::string>(pair.output) : std::nullopt;
    // Named after the file the system opens: "app.ini." is app.ini on Windows, sealed to app.Key.
    pair.output = OutputPathFor(direction, platform::AsTheSystemNamesIt(pair.input), folder);
    if (intoFolder && EndsInSeparator(*folder)) {
        pair.folderToMake = folder; // "out/": into that folder, made when missing
    }
    if (FromUtf8(pair.output).lexically_normal() == FromUtf8(pair.input).lexically_normal()) {
        throw UsageError(
            Format(Tr("the output named after {0} would be the file itself"), {pair.input}),
            Tr("give the output path after it"));
    }
    return pair;
}

} // namespace cryptbf::cli
