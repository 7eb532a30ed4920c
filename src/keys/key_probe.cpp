#include "keys/key_probe.h"

#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "platform/file_stream.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <span>

namespace cryptbf {
namespace {

// The key that test accepts, tried as request says: for a signed file every key of the rule, for
// one without the signature the first key alone.
std::optional<OpeningKey> KeyOpening(const KeyRequest& request, bool signedFile,
                                     const KeyTest& test) {
    if (request.store == nullptr) {
        // The given password alone.
        if (request.given && !request.given->empty() && test(*request.given)) {
            return OpeningKey(KeySource::GivenPassword, std::string(*request.given));
        }
        return std::nullopt;
    }
    if (signedFile) {
        return FindOpeningKey(*request.store, request.first, request.given, request.terminal, test);
    }
    if (request.first != FirstAttempt::GivenOrEmptyBox) {
        return std::nullopt;
    }
    OpeningKey first = FirstOpeningKey(*request.store, request.given);
    if (first.key.empty() || !test(first.key)) {
        return std::nullopt;
    }
    return first;
}

bool BeginsWithSignature(std::string_view head) {
    std::string ignored;
    return StripSignature(head.substr(0, CipherSignature.size()), ignored);
}

bool TriesAKey(const KeyRequest& request) {
    return request.store != nullptr || request.given.has_value();
}

} // namespace

ProbeResult::~ProbeResult() {
    platform::SecureWipe(key);
}

ProbeResult JudgeHead(std::string_view head, std::optional<std::uint64_t> size,
                      const KeyRequest& request) {
    ProbeResult result;
    result.hasSignature = BeginsWithSignature(head);
    result.cutShort = result.hasSignature && size && !HoldsWholeBlocks(*size);
    if (result.cutShort && request.cutShort == CutShortJudged::Refused) {
        result.state = FileState::CutShort;
        return result;
    }
    // The envelope's first block: after the signature, or the file's start without it.
    const std::string_view envelope =
        result.hasSignature ? head.substr(CipherSignature.size())
                            : head.substr(0, std::min(head.size(), EnvelopeBlockSize));
    auto opened = KeyOpening(request, result.hasSignature, [&](std::string_view key) {
        return EnvelopeOpensWith(envelope, key);
    });
    if (opened) {
        result.state = FileState::Opened;
        result.openedBy = opened->source;
        result.key = opened->key;
    } else {
        result.state = result.hasSignature ? FileState::NotOpened : FileState::Plain;
    }
    return result;
}

ProbeResult JudgeFile(std::string_view path, const KeyRequest& request, StreamJudged reading) {
    // Without a key to try, the signature settles it.
    const std::size_t headSize =
        CipherSignature.size() + (TriesAKey(request) ? EnvelopeBlockSize : 0);
    platform::FileReader reader;
    ProbeResult failed;
    failed.errorCode =
        reading == StreamJudged::HeadOnly ? reader.OpenHead(path, headSize) : reader.Open(path);
    if (failed.errorCode != 0) {
        return failed;
    }
    // The head of a plain file is plain text: wiped like the rest.
    std::string head(headSize, '\0');
    const platform::WipeOnExit wipeHead(head);
    std::size_t got = 0;
    failed.errorCode = reader.Read(std::as_writable_bytes(std::span(head)), got);
    if (failed.errorCode != 0) {
        return failed;
    }
    head.resize(got);
    std::optional<std::uint64_t> size;
    if (reader.SizeKnown()) {
        size = reader.SizeAtOpen();
    }
    return JudgeHead(head, size, request);
}

ProbeResult JudgeProtectedFile(std::string_view path, ITermReg& store,
                               std::optional<std::string_view> given, StreamJudged reading) {
    KeyRequest request;
    request.store = &store;
    request.given = given;
    return JudgeFile(path, request, reading);
}

} // namespace cryptbf
