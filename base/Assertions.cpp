#include "base/Assertions.h"

#include "base/Dispatcher.h"

#include <cstdio>
#include <cstdlib>

namespace tsr {

void assertionFailed(const char* what, std::source_location where)
{
    std::fprintf(stderr, "ASSERTION FAILED: %s\n  at %s:%u in %s\n", what, where.file_name(),
        static_cast<unsigned>(where.line()), where.function_name());
    std::fflush(stderr);
    std::abort();
}

bool isMainThreadForChecks() { return Dispatcher::shared().isMainThread(); }

} // namespace tsr
