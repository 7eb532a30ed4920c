// The commands that open protected files with any known key: view, edit, check, rekey and merge.
#pragma once

#include "app/batch_run.h"
#include "cli/commands.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cryptbf::cli {

// The files that check and rekey take, found as they go: each path as given, a folder's *.Key
// files (with -r, those of its sub-folders too), each file once.
BatchPlan ProtectedFilesOf(const Invocation& invocation);
// The line of an item that is no file to look at (a folder that cannot be listed, a device);
// nullopt for a file.
std::optional<std::string> ListingLine(const BatchItem& item);

// password: the cipher bytes of the password option, nullopt without one. The text goes to out as
// it is, or converted to UTF-8 (invocation.utf8).
CommandReport RunView(const Invocation& invocation, const std::optional<std::string>& password,
                      std::ostream& out);
// The wait for a copy that another process still holds is told on err.
CommandReport RunEdit(const std::string& path, const std::optional<std::string>& password,
                      std::ostream& out, std::ostream& err);
// The lines go to streams.out; with --json the array goes to streams.bytes.
CommandReport RunCheck(const Invocation& invocation, const std::optional<std::string>& password,
                       const OutputStreams& streams);
// oldPassword: the cipher bytes of the old password option, tried before the stored keys.
CommandReport RunRekey(const Invocation& invocation, const std::string& newPassword,
                       const std::optional<std::string>& oldPassword, std::ostream& out,
                       std::ostream& err);

// invocation.paths: base, ours and theirs, as git's merge driver is given them.
CommandReport RunMerge(const Invocation& invocation, const std::optional<std::string>& password,
                       std::ostream& out);

} // namespace cryptbf::cli
