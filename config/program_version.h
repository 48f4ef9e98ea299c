#pragma once

namespace kestmor {

// The program's version, the one written in the top CMakeLists.txt's project() call. Kept in a translation
// unit of its own, so that a test build can link a program that is another version.
const char* program_version();

} // namespace kestmor
