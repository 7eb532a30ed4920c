#include "cli/ini_lines.h"

#include "cli/open_failures.h"
#include "cli/text_code_page.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "container/protected_stream.h"
#include "platform/code_page.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <utility>

namespace cryptbf::cli {

std::string InCodePage(const std::string& text, std::uint32_t codePage, std::string_view what) {
    auto bytes = platform::Utf8ToCodePage(text, codePage);
    if (!bytes) {
        throw UsageError(Format(Tr("the {0} holds a character that the file's code page ({1}) has "
                                   "no byte for"),
                                {what, std::to_string(codePage)}));
    }
    return std::move(*bytes);
}

CommandReport ReadsNoUtf16(const std::string& path) {
    return Failure(Format(Tr("{0} holds UTF-16 text, which get and set do not read"), {path}));
}

// The file's text read into lines, deciphered when it is protected, until its end or until the
// lines stop the reading; nullopt then, else the report to end with. read: how the reading went.
std::optional<CommandReport> ReadLines(const std::string& path, const ProbeResult& probe,
                                       IniLines& lines, OpenFileResult& read) {
    read = probe.state == FileState::Opened ? OpenProtectedFileInto(path, probe.key, lines)
                                            : CopyFileInto(path, lines);
    switch (read.result) {
    case StreamResult::Done:
        lines.End();
        break;
    case StreamResult::CannotRead:
        return CannotRead(path, read.errorCode);
    case StreamResult::WrongKey: // rewritten since it was judged
        return NoKeyOpens(path);
    case StreamResult::CannotWrite: // the lines stopped the reading: settled, or failed
    case StreamResult::AlreadyProtected:
        break;
    }
    return lines.Failure();
}

} // namespace cryptbf::cli
