// The new files of many writes put in place together: what a run of many files writes.
//
// On its own each replace (file_stream.h, file_io.h) flushes its new file, renames it over the
// target and flushes the folder: two waits for the disk for every file. While a CommitGroup::Scope
// lives on a thread, a replace there is prepared as usual (the new file complete, given the
// target's metadata, its flush started) and then held by the group instead; Commit flushes every
// held file, renames each over its target, and flushes each of their folders once. A target keeps
// its former content until its own rename, whatever happens meanwhile (a kill, a failure of
// another file), and once Commit has returned every new file it reports is on disk. Held files
// that are never committed are dropped with the group: their targets keep their former content.
// Targets that are not replaced by a new file (a stream, a file rewritten in place) are written at
// once, as without a group. On Windows there is no folder to flush: each held file is flushed,
// then put in place.
//
// A group never replaces a file it has put in place itself: such a commit fails with
// TargetWrittenByGroup (two paths of one run that name one file: a link, a file system that
// ignores letter case).
//
// Scopes on several threads may hand files to one group; Commit may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cryptbf::platform {

// The code of a commit refused because its target is a file that the group has already put in
// place. Outside the range of system error codes on both platforms.
inline constexpr std::int32_t TargetWrittenByGroup = 0x20000005;

class CommitGroup final {
public:
    CommitGroup();
    ~CommitGroup();
    CommitGroup(const CommitGroup&) = delete;
    CommitGroup& operator=(const CommitGroup&) = delete;

    // The replaces of this thread go to group under ticket (the caller's number for the work
    // they belong to, in the order the work was given) while it lives.
    class Scope final {
    public:
        Scope(CommitGroup& group, std::size_t ticket);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        CommitGroup& Group() const noexcept { return m_group; }
        std::size_t Ticket() const noexcept { return m_ticket; }
        // How many new files this scope has handed to the group.
        std::size_t Held() const noexcept { return m_held; }
        void NoteHeld() noexcept { ++m_held; }

    private:
        CommitGroup& m_group;
        std::size_t m_ticket;
        std::size_t m_held = 0;
        Scope* m_outer;
    };

    // The new files waiting now.
    std::size_t Held() const;
    // How many may wait at once (each holds open descriptors): Commit when Held() reaches it.
    std::size_t Capacity() const noexcept;

    struct Outcome {
        std::size_t ticket;
        std::int32_t code; // 0, TargetWrittenByGroup or the system error code of the failed step
    };
    // Puts in place every new file held when it is called (see above), in the order of their
    // tickets; what other threads hand over meanwhile waits for the next Commit. One outcome per
    // file, in that order.
    std::vector<Outcome> Commit();

    // For the platform's replace: the scope of this thread, nullptr without one.
    static Scope* Current() noexcept;

    struct State;
    State& Inner() noexcept { return *m_state; }

private:
    std::unique_ptr<State> m_state;
};

} // namespace cryptbf::platform
