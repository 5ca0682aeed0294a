#pragma once

#include <string>
#include <vector>

namespace tsr::testing {

// Single byte ranges over a ten-byte file holding "0123456789", and the answer each gets from
// a server that honours ranges: 206 with the part, or 416 past the end.
struct ByteRangeCase {
    std::string range;
    int status;
    std::string body;
    std::string contentRange;
};

inline const std::vector<ByteRangeCase>& tenByteRangeCases()
{
    static const std::vector<ByteRangeCase> cases {
        { "bytes=2-5", 206, "2345", "bytes 2-5/10" },
        { "bytes=0-", 206, "0123456789", "bytes 0-9/10" },
        { "bytes=7-100", 206, "789", "bytes 7-9/10" },
        { "bytes=-3", 206, "789", "bytes 7-9/10" },
        { "bytes=-30", 206, "0123456789", "bytes 0-9/10" },
        { "bytes=10-", 416, "", "bytes */10" },
        { "bytes=-0", 416, "", "bytes */10" },
    };
    return cases;
}

} // namespace tsr::testing
