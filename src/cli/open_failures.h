// The reports of a command that could not open a file, worded once for every command that
// opens one (view, edit, get, set).
#pragma once

#include "cli/commands.h"
#include "keys/key_probe.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cryptbf::cli {

CommandReport Failure(std::string error, std::string hint = {});

// "cannot read PATH: REASON", the reason in the user's language.
CommandReport CannotRead(const std::string& path, std::int32_t code);

// How to give the password that a file was sealed under.
std::string NoKeyOpensHint();

// "no known key opens PATH", with the hint of how to give the password.
CommandReport NoKeyOpens(const std::string& path);

// "PATH is damaged: it is cut short", with the hint of how to salvage what it holds.
CommandReport CutShort(const std::string& path);

// The report for a probe that did not open the file; nullopt when it did (or found plain text).
std::optional<CommandReport> Unopened(const std::string& path, const ProbeResult& probe);

} // namespace cryptbf::cli
