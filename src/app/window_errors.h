// What the window's message box says of an error that left a command. The window's texts are
// Russian: the errors it words itself (a password its code page cannot hold, a stored password
// the store would not delete) are said in Russian too, with the system's own reason; every other
// error as it was raised (the registry layer's "Failed to set data for '...'" among them).
#pragma once

#include <exception>
#include <string>

namespace cryptbf {

std::string WindowErrorText(const std::exception& error);

} // namespace cryptbf
