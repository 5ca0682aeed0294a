#pragma once

// Checks of the program's own rules (which thread may call, what must happen exactly once),
// compiled in by debug and sanitizer builds (TSR_CHECKS) and absent from release builds. A
// failed check writes what failed and where, then aborts, so a test run stops at the fault.

namespace tsr {

// Where a check or a handler was written. The compiler builtins serve both g++ and the
// clang the fuzz targets build with (whose std::source_location does not work with this
// standard library).
struct SourceLocation {
    const char* file = "";
    unsigned line = 0;
    const char* function = "";

    static constexpr SourceLocation current(
        const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(), const char* function = __builtin_FUNCTION())
    {
        return SourceLocation { file, line, function };
    }
};

[[noreturn]] void assertionFailed(const char* what, SourceLocation where = SourceLocation::current());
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
