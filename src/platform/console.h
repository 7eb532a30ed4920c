// What the standard streams are connected to.
#pragma once

namespace cryptbf::platform {

// True when standard error is a terminal (a person is watching: progress lines make sense).
bool StandardErrorIsTerminal();

// True when standard output is a console that shows characters, not bytes (Windows: a console
// window, which would read a file's bytes in its own code page, 866 on a Russian system): a
// text shown there goes as characters (WriteText). Never on POSIX, where a terminal takes bytes.
bool StandardOutputIsConsole();

} // namespace cryptbf::platform
