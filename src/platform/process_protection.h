// Keeping a program's secrets inside its own process.
#pragma once

namespace cryptbf::platform {

// Called by each program first thing, before any password or plain text is in memory; never by
// the library, whose host decides for its own process. No dump of the process is written for
// anyone to read the secrets from: on Linux the process is made non-dumpable (no core file, no
// debugger or /proc reader of the same user) and its core limit is 0; on Windows the error
// reporting writes no dump of it and shows no crash dialog. The program's own record of a fatal
// fault (the logger's) is unaffected.
void KeepSecretsOutOfDumps() noexcept;

} // namespace cryptbf::platform
