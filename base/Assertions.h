#pragma once

// Checks of the program's own rules (which thread may call, what must happen exactly once),
// compiled in by debug and sanitizer builds (TSR_CHECKS) and absent from release builds. A
// failed check writes what failed and where, then aborts, so a test run stops at the fault.

#include <source_location>

namespace tsr {

[[noreturn]] void assertionFailed(const char* what, std::source_location where = std::source_location::current());
// True on the thread that runs the main queue (also when no dispatcher is installed yet).
bool isMainThreadForChecks();

} // namespace tsr

#if defined(TSR_CHECKS)
#define TSR_ASSERT(condition)                                                                                             \
    do {                                                                                                                  \
        if (!(condition))                                                                                                 \
            ::tsr::assertionFailed(#condition);                                                                           \
    } while (0)
#define TSR_ASSERT_MAIN_THREAD()                                                                                          \
    do {                                                                                                                  \
        if (!::tsr::isMainThreadForChecks())                                                                              \
            ::tsr::assertionFailed("called off the main thread");                                                         \
    } while (0)
#else
#define TSR_ASSERT(condition) ((void)0)
#define TSR_ASSERT_MAIN_THREAD() ((void)0)
#endif
