# The warnings every cryptbf target is compiled with, in one place: each preset gets the same set,
# and a preset decides only whether they fail the build (CMAKE_COMPILE_WARNING_AS_ERROR).
# Linked by the top-level CMakeLists into every target it creates.
add_library(cryptbf_warnings INTERFACE)
add_library(cryptbf::warnings ALIAS cryptbf_warnings)
set(cryptbf_cxx_warnings
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
# No -Wpedantic for C: the POSIX dlsym idiom (an object pointer made a function pointer) trips it.
set(cryptbf_c_warnings -Wall -Wextra -Wshadow -Wconversion)
target_compile_options(cryptbf_warnings INTERFACE
    "$<$<COMPILE_LANGUAGE:CXX>:${cryptbf_cxx_warnings}>"
    "$<$<COMPILE_LANGUAGE:C>:${cryptbf_c_warnings}>")
