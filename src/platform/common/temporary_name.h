// Names of the temporary files that a replace writes beside its target, shared by the POSIX and
// Windows replaces so that both sweep the same way.
//
// A name is ".<start of the target's name>.<hash of the whole name><random digits>.tmp": hidden
// on POSIX, short enough for any file system's limit, and tied to one target even when targets
// share a long start of their names, so that a sweep for one target never looks at the files of
// another. Only a temporary file whose writer is gone may be removed by a sweep; how a live writer
// shows that it is alive (a lock it holds on the file) is the platform's part.
#pragma once

#include <string>
#include <string_view>

namespace cryptbf::platform {

// A fresh temporary name for the target named targetName (a name, not a path).
std::string TemporaryNameFor(std::string_view targetName);

// True when name is one that TemporaryNameFor gives for targetName.
bool IsTemporaryNameOf(std::string_view name, std::string_view targetName);

} // namespace cryptbf::platform
