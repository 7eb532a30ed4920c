// What the standard streams are connected to.
#pragma once

namespace cryptbf::platform {

// True when standard error is a terminal (a person is watching: progress lines make sense).
bool StandardErrorIsTerminal();

} // namespace cryptbf::platform
