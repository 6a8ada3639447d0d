#pragma once

// For the library's own tests; not installed.
#include <optira/Core/Archive.hpp>

namespace Zorvex::Optira::Archive {

// While one lives, saves on this thread nest without limit, so that a test can
// write an archive deeper than a load accepts.
class ZORVEX_OPTIRA_CORE_API UnlimitedSaveNestingForTests {
public:
    UnlimitedSaveNestingForTests();
    ~UnlimitedSaveNestingForTests();
    UnlimitedSaveNestingForTests(const UnlimitedSaveNestingForTests&) = delete;
    UnlimitedSaveNestingForTests& operator=(const UnlimitedSaveNestingForTests&) = delete;
};

} // namespace Zorvex::Optira::Archive
