// The one rule that says whether a file is protected and which key opens it, for the window, every
// command and the library.
//
// The head of the file is read once: the signature and the envelope's first block, where the
// envelope marker lives. A file that begins with the signature is protected; its envelope is tried
// with the keys of the key-choice rule (key_choice.h), in its order. A file without the signature
// may still be an envelope (older files lack the signature): it is one only when the first key of
// the rule opens it, the password given or, without one, what the empty password box means. The
// stored keys are for signed files: without the signature, what no first key opens is the plain
// text it looks like. Only the key found deciphers the file, streamed into any sink
// (OpenProtectedFileInto, container/protected_stream.h).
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
    Plain,      // no signature, and the first key does not open it as an envelope
    Opened,     // a key opened it
    NotOpened,  // protected, and none of the keys opens it (or no key was to be tried)
    CutShort,   // protected, but cut short: the envelope is not whole blocks (HoldsWholeBlocks),
                // so its end is missing; no key is tried (unless the request says otherwise)
};

struct ProbeResult {
    FileState state = FileState::Unreadable;
    std::int32_t errorCode = 0;
    // When Opened: which key, and the key itself (to seal the file again under the same key).
    std::optional<KeySource> openedBy;
    std::string key;
    // False for a file without the signature in front: plain, or an envelope of an older file.
    bool hasSignature = false;
    // A signed file whose envelope is not whole blocks, whatever the state says.
    bool cutShort = false;

    ProbeResult() = default;
    ~ProbeResult();
    ProbeResult(ProbeResult&&) = default;
    ProbeResult& operator=(ProbeResult&&) = default;
    ProbeResult(const ProbeResult&) = delete;
    ProbeResult& operator=(const ProbeResult&) = delete;
};

// What a judgement does with a signed file that was cut short: says so and tries no key, or tries
// the keys all the same (the window opens the whole blocks of such a file) and says so in cutShort.
enum class CutShortJudged { Refused, KeysTried };

// The keys a judgement tries.
struct KeyRequest {
    // Where the stored keys and the empty box's key come from; nullptr for none, and then only
    // the given password is tried (no key at all without one: a signed file is then NotOpened).
    ITermReg* store = nullptr;
    // The cipher bytes of the given password; nullopt for none.
    std::optional<std::string_view> given;
    FirstAttempt first = FirstAttempt::GivenOrEmptyBox;
    TerminalAttempt terminal = TerminalAttempt::ReadOnly;
    CutShortJudged cutShort = CutShortJudged::Refused;
};

// The rule on a file's first bytes: at least the signature and the envelope's first block, or the
// whole file when it is shorter. size: the file's, when it has one (a stream has none; a stream
// cut short is then not told). Throws StoreUnusable (key_choice.h); RegistryError when a new
// terminal password cannot be stored.
ProbeResult JudgeHead(std::string_view head, std::optional<std::uint64_t> size,
                      const KeyRequest& request);

// How far the judgement reads a stream (a pipe, a FIFO, standard input): to its end, as the reading
// of its text that follows will, so that one cut short is told; or, for a judgement that reads
// nothing more (check), only its head, so that neither an endless stream nor a writer that keeps
// its end open holds it up. A stream that goes on past its first block is then not told cut short.
enum class StreamJudged { Whole, HeadOnly };

// Reads the head of the file at path and judges it (JudgeHead). With no key to try, only the
// signature is read.
ProbeResult JudgeFile(std::string_view path, const KeyRequest& request,
                      StreamJudged reading = StreamJudged::Whole);

// The same with every key known for store, none stored on the way (view, check, get, set, edit,
// merge, rekey): the commands' judgement.
ProbeResult JudgeProtectedFile(std::string_view path, ITermReg& store,
                               std::optional<std::string_view> given,
                               StreamJudged reading = StreamJudged::Whole);

// The judgement of decrypt's fallback, after the given password failed: the stored keys alone, the
// terminal attempt storing a new terminal password (TerminalAttempt::StoresNew), a file cut short
// judged by its whole blocks. A file without the signature is Plain: no key is tried. Logs, at the
// Trace level of the process's logger when it runs, which key opened the file, that none did, or
// why it cannot be read; nothing for a Plain file.
ProbeResult JudgeWithStoredKeys(std::string_view path, ITermReg& store);

} // namespace cryptbf
