// Opening a protected file with every key this user is known to hold, and saying which one did.
//
// The keys are those of the key-choice rule (key_choice.h), in its order, with the terminal
// attempt reading only: nothing is stored on the way. Each key is judged by the envelope's first
// block; only the key that opens it deciphers the whole file.
#pragma once

#include "keys/key_choice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cryptbf {

class ITermReg;

enum class FileState {
    Unreadable, // errorCode says why
    Plain,      // no signature, and no key opens it as an envelope: the text as it stands
    Opened,     // a key opened it
    NotOpened,  // protected, and none of the keys opens it
    CutShort,   // protected, but cut short: the envelope is not whole blocks (HoldsWholeBlocks),
                // so its end is missing; no key is tried
};

struct ProbeResult {
    FileState state = FileState::Unreadable;
    std::int32_t errorCode = 0;
    // When Opened: which key, and the key itself (to seal the file again under the same key).
    std::optional<KeySource> openedBy;
    std::string key;
    // When Opened or Plain: the plain text.
    std::string text;
    // False for a file whose envelope opened without the signature in front (older files).
    bool hasSignature = false;

    ProbeResult() = default;
    ~ProbeResult();
    ProbeResult(ProbeResult&&) = default;
    ProbeResult& operator=(ProbeResult&&) = default;
    ProbeResult(const ProbeResult&) = delete;
    ProbeResult& operator=(const ProbeResult&) = delete;
};

// Reads the file at path and opens it with the first key of the rule that does. given: the
// cipher bytes of the given password, nullopt for none. Throws StoreUnusable (key_choice.h).
ProbeResult ProbeProtectedFile(std::string_view path, ITermReg& store,
                               std::optional<std::string_view> given);

// How far the judgement reads a stream (a pipe, a FIFO, standard input): to its end, as the reading
// of its text that follows will, so that one cut short is told; or, for a judgement that reads
// nothing more (check), only the signature and the first block, so that neither an endless stream
// nor a writer that keeps its end open holds it up. A stream that goes on past its first block is
// then not told cut short.
enum class StreamJudged { Whole, HeadOnly };

// The same judgement without the text: only the signature and the envelope's first block are
// read, so the cost is the same for a file of any size. text stays empty.
ProbeResult JudgeProtectedFile(std::string_view path, ITermReg& store,
                               std::optional<std::string_view> given,
                               StreamJudged reading = StreamJudged::Whole);

} // namespace cryptbf
