// Test seam of whole-file access: lets a test make any step of a read or a replace fail, or act
// between steps (for instance shrink the file being read). Test code only; not thread-safe.
#pragma once

#include <cstdint>
#include <functional>

namespace cryptbf::platform {

enum class FileStep {
    OpenForRead,   // open the file to read
    Size,          // find its size
    Read,          // one read call (called again for every call of the loop)
    ResolveTarget, // follow a symbolic link at the target path
    OpenFolder,    // open the target's folder
    CreateUnnamed, // create the unnamed temporary file (fails over to a named one when unsupported)
    CreateNamed,   // create the named temporary file
    Write,         // one write call
    CopyMetadata,  // give the new file the target's permissions (and owner)
    SyncAhead,     // a flush started while a long new file is still being written (POSIX)
    Sync,          // flush the new file to disk
    Link,          // give the unnamed temporary file its temporary name
    Rename,        // put the new file in place of the target
    SyncFolder,    // flush the folder (its failure is not reported: the target is already replaced)
};

// Called before each step; a non-zero result makes the step fail with that system error code.
using FileStepHook = std::function<std::int32_t(FileStep)>;

// Installs hook (an empty one removes it).
void SetFileStepHook(FileStepHook hook);

} // namespace cryptbf::platform
