/*
 * Writes a failed check to standard error, flushing before abort() because that need not flush
 * streams, and asks the shared dispatcher about the main thread.
 */
#include "base/Assertions.h"

#include "base/Dispatcher.h"

#include <cstdio>
#include <cstdlib>

namespace tsr {

void assertionFailed(const char* what, SourceLocation where)
{
    std::fprintf(stderr, "ASSERTION FAILED: %s\n  at %s:%u in %s\n", what, where.file, where.line, where.function);
    std::fflush(stderr);
    std::abort();
}

bool isMainThreadForChecks() { return Dispatcher::shared().isMainThread(); }

} // namespace tsr
