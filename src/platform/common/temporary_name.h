// Names of the temporary files that a replace writes beside its target, shared by the POSIX and
// Windows replaces so that both sweep the same way.
//
// A name is ".<start of the target's name>.<hash of the whole name><slot, 12 digits>.tmp": hidden
// on POSIX, short enough for any file system's limit, and tied to one target even when targets
// share a long start of their names, so that a sweep for one target never looks at the files of
// another. The hash is of the name as the file system compares names, so where it ignores letter
// case a target named "App.ini" and one named "app.ini" have the same slots. A writer takes the
// first free slot, so the names of a target's temporary files can be tried one by one: a sweep
// opens the first few by name and never reads the folder, whose size would otherwise be the cost of
// every write. Only a temporary file whose writer is gone may be removed by a sweep; how a live
// writer shows that it is alive (a lock it holds on the file) is the platform's part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cryptbf::platform {

// The slots a writer tries, in order, before it gives up: as many writers of one target at once.
inline constexpr std::size_t TemporaryNameSlots = 100;
// A sweep tries the slots in order until this many in a row are free. A writer takes the lowest
// slot whose name is free or whose writer is gone, so the leftovers lie in the low slots, and
// above a gap only when that many writers ran at once and then ended.
inline constexpr std::size_t SweptSlots = 8;

// The temporary name in slot (below TemporaryNameSlots) for the target named targetName (a name,
// not a path).
std::string TemporaryNameFor(std::string_view targetName, std::size_t slot);

} // namespace cryptbf::platform
