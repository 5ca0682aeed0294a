#pragma once

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace tsr::picture {

// libjpeg reports a fatal error by calling error_exit, which must not return. The coder that
// installs these jumps back to its own setjmp with the library's message kept here; the code
// between setjmp and the end of that coder is plain C, so the jump skips no destructor.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

inline void jpegFailed(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

} // namespace tsr::picture
