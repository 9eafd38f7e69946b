// Where this build's source tree and programs lie, for tests that read the examples or
// run a program. The values live in one small source the build makes for each test
// program (morvidt_test_paths), so that no other object holds a path of this clone and
// every other object is the same in every clone, and so served by the compiler cache.
#pragma once

#include <string>
#include <string_view>

namespace testcommon {

// The source tree, without a trailing slash.
const std::string &SourceDir();

// `relative` (a path inside the source tree) as a full path.
inline std::string SourcePath(std::string_view relative) { return SourceDir() + "/" + std::string(relative); }

// The file the build made of CMake target `target` (a program or library); empty when
// the target is not built here or this test program was not given it.
const std::string &BuiltFile(std::string_view target);

}  // namespace testcommon
