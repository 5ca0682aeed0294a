#pragma once

// Owning pointers for the C libraries the project uses: GLib values and curl handles. Each
// C handle is owned the moment it is made, so no path can forget to free it.

#include "base/GObjectPtr.h"

#include <curl/curl.h>
#include <gio/gio.h>
#include <glib.h>
#include <memory>

namespace tsr {

// Calls a C library's free function for a unique_ptr.
template <auto Free> struct CFree {
    template <typename T> void operator()(T* pointer) const noexcept
    {
        if (pointer)
            Free(pointer);
    }
};

// Detaches a source from its context as well as dropping the reference, so an owned source
// never fires after its owner has gone.
struct GSourceFree {
    void operator()(GSource* source) const noexcept
    {
        if (source) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }
};

using GCharPtr = std::unique_ptr<gchar, CFree<g_free>>;
using GStrvPtr = std::unique_ptr<gchar*, CFree<g_strfreev>>;
using GErrorPtr = std::unique_ptr<GError, CFree<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, CFree<g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, CFree<g_variant_unref>>;
using GMainContextPtr = std::unique_ptr<GMainContext, CFree<g_main_context_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, CFree<g_main_loop_unref>>;
using GMappedFilePtr = std::unique_ptr<GMappedFile, CFree<g_mapped_file_unref>>;
using GKeyFilePtr = std::unique_ptr<GKeyFile, CFree<g_key_file_unref>>;
using GSourcePtr = std::unique_ptr<GSource, GSourceFree>;

using CurlEasyPtr = std::unique_ptr<CURL, CFree<curl_easy_cleanup>>;
using CurlMultiPtr = std::unique_ptr<CURLM, CFree<curl_multi_cleanup>>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CFree<curl_slist_free_all>>;
using CurlSharePtr = std::unique_ptr<CURLSH, CFree<curl_share_cleanup>>;

// Lets a C function fill in an owning pointer through its "T**" out-parameter:
// g_file_get_contents(path, &data, &size, outParam(error)). The pointer is reset first and
// takes what the call wrote when the full expression ends.
template <typename Owner> class OutParam {
public:
    using Pointer = typename Owner::pointer;
    explicit OutParam(Owner& owner)
        : m_owner(owner)
    {
        m_owner.reset();
    }
    ~OutParam() { m_owner.reset(m_raw); }
    OutParam(const OutParam&) = delete;
    OutParam& operator=(const OutParam&) = delete;
    operator Pointer*() { return &m_raw; }

private:
    Owner& m_owner;
    Pointer m_raw = nullptr;
};

template <typename Owner> OutParam<Owner> outParam(Owner& owner) { return OutParam<Owner>(owner); }

} // namespace tsr
