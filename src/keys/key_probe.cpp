#include "keys/key_probe.h"

#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "container/text_files.h"
#include "platform/file_stream.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <span>

namespace cryptbf {

ProbeResult::~ProbeResult() {
    platform::SecureWipe(key);
    platform::SecureWipe(text);
}

ProbeResult ProbeProtectedFile(std::string_view path, ITermReg& store,
                               std::optional<std::string_view> given) {
    ProbeResult result;
    std::string content;
    const platform::WipeOnExit wipeContent(content);
    result.errorCode = LoadTextFile(path, content);
    if (result.errorCode != 0) {
        return result;
    }
    std::string body;
    const platform::WipeOnExit wipeBody(body);
    result.hasSignature = StripSignature(content, body);
    if (result.hasSignature && !HoldsWholeBlocks(content.size())) {
        result.state = FileState::CutShort;
        return result;
    }
    if (!result.hasSignature) {
        // Older files may lack the signature: the whole text is tried as an envelope.
        body = content;
    }
    const auto opened =
        FindOpeningKey(store, FirstAttempt::GivenOrEmptyBox, given, TerminalAttempt::ReadOnly,
                       [&](std::string_view key) { return EnvelopeOpensWith(body, key); });
    if (opened && DecryptText(body, opened->key, result.text)) {
        result.state = FileState::Opened;
        result.openedBy = opened->source;
        result.key = opened->key;
        return result;
    }
    platform::SecureWipe(result.text);
    if (result.hasSignature) {
        result.state = FileState::NotOpened;
        return result;
    }
    result.state = FileState::Plain;
    result.text = std::move(content);
    return result;
}

ProbeResult JudgeProtectedFile(std::string_view path, ITermReg& store,
                               std::optional<std::string_view> given, StreamJudged reading) {
    ProbeResult result;
    constexpr std::size_t HeadSize = CipherSignature.size() + EnvelopeBlockSize;
    platform::FileReader reader;
    result.errorCode =
        reading == StreamJudged::HeadOnly ? reader.OpenHead(path, HeadSize) : reader.Open(path);
    if (result.errorCode != 0) {
        return result;
    }
    // The head of a plain file is plain text: wiped like the rest.
    std::string head(HeadSize, '\0');
    const platform::WipeOnExit wipeHead(head);
    std::size_t got = 0;
    result.errorCode = reader.Read(std::as_writable_bytes(std::span(head)), got);
    if (result.errorCode != 0) {
        return result;
    }
    head.resize(got);
    std::string ignored;
    result.hasSignature =
        StripSignature(std::string_view(head).substr(0, CipherSignature.size()), ignored);
    if (result.hasSignature && reader.SizeKnown() && !HoldsWholeBlocks(reader.SizeAtOpen())) {
        result.state = FileState::CutShort;
        return result;
    }
    // Without the signature the file's start is tried as an envelope (older files may lack it).
    const std::string_view envelope =
        result.hasSignature ? std::string_view(head).substr(CipherSignature.size())
                            : std::string_view(head).substr(0, std::min(got, EnvelopeBlockSize));
    const auto opened =
        FindOpeningKey(store, FirstAttempt::GivenOrEmptyBox, given, TerminalAttempt::ReadOnly,
                       [&](std::string_view key) { return EnvelopeOpensWith(envelope, key); });
    if (opened) {
        result.state = FileState::Opened;
        result.openedBy = opened->source;
        result.key = opened->key;
    } else {
        result.state = result.hasSignature ? FileState::NotOpened : FileState::Plain;
    }
    return result;
}

} // namespace cryptbf
