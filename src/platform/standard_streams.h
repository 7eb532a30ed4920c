// Text on the standard streams in the user's locale. Inside the program text is UTF-8; the user
// reads and types it in the locale's encoding, and bytes that are not text (a file's plain text)
// pass the streams unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cryptbf::platform {

// Windows: standard input, output and error in binary mode, so that bytes written are the bytes
// that arrive (text mode would turn "\r\n" into "\r\r\n" and stop reading at Ctrl-Z). POSIX:
// nothing to do.
void UseBinaryStandardStreams();

enum class StandardStream { Output, Error };

// A path that the file functions (file_io.h, file_stream.h) take as standard input or standard
// output themselves, written at its position and never replaced: what a command line's "-"
// stands for. POSIX: /dev/stdin and /dev/stdout. Windows: "<standard input>" and "<standard
// output>", names no file can have; standard input is read once to its end whatever it is.
std::string StandardInputPath();
std::string StandardOutputPath();

enum class OutputEnd {
    Complete,   // every byte went out and the close succeeded
    ReaderGone, // the reading end of a pipe was closed (a reader such as head that had enough)
    Failed,     // a write or the close failed: a full disk, an I/O error
};

// Flushes and closes standard output, as the last step of a program whose output is its result:
// whether every byte written to it (by WriteText or the C++ and C streams) went out. Unless
// Complete, code is the system error code of the first failure.
OutputEnd FinishStandardOutput(std::int32_t& code);

// Writes UTF-8 text to the stream in the user's locale, flushed, with each "\n" as the platform's
// line end. Windows: a console gets it as wide text (right whatever the console's code page);
// a file or pipe gets it in the ANSI code page, characters that the code page lacks as '?'.
// POSIX: unchanged in a UTF-8 locale and in the C/POSIX locale; in a locale of another codeset
// converted to it, a character that codeset lacks (or bytes that are not UTF-8, such as a file
// name in that codeset) written as they stand.
void WriteText(StandardStream stream, std::string_view utf8);

// Writes bytes to standard output as they are (a file's plain text, JSON), through the C
// stream's buffer. A failure is kept for FinishStandardOutput.
void WriteBytes(std::string_view bytes);

// Text the user gave as bytes (a password file, standard input, an environment variable on
// POSIX) as UTF-8. POSIX in a locale of another codeset: converted from it; bytes the codeset
// does not define are kept as they are (the password code page then refuses them); otherwise
// unchanged. Windows (where the environment is read as wide text): valid UTF-8 unchanged, other
// bytes read in the ANSI code page. The result is moved out of one buffer and no partial copy is
// freed unwiped.
std::string LocaleTextToUtf8(std::string_view bytes);

} // namespace cryptbf::platform
