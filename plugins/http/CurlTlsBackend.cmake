# tsr_require_openssl_curl(<libcurl target or library>...)
#
# Stops the configuration unless the given libcurl does its TLS with the OpenSSL this
# project links. The HTTP client judges server certificates itself, inside libcurl's TLS
# handshake through libcurl's SSL context callback, with libcurl's own checks switched off:
# with any other TLS library that callback would never run and every certificate would
# pass. The check builds and runs the client's own test of its libcurl (CurlTlsBackend.cpp),
# the same one the client repeats when it starts.
function(tsr_require_openssl_curl)
  set(_dir ${CMAKE_BINARY_DIR}/CMakeFiles/tsr-curl-tls-check)
  file(WRITE ${_dir}/main.cpp [=[
#include "plugins/http/CurlTlsBackend.h"
#include <cstdio>
int main()
{
    const auto facts = tsr::CurlTlsBackend::gather();
    const auto problem = tsr::CurlTlsBackend::problemWith(facts);
    std::printf("%s", problem ? problem->c_str() : facts.sslVersion.c_str());
    return problem ? 1 : 0;
}
]=])
  # Always run again: the answer belongs to whatever libcurl is installed now.
  unset(TSR_CURL_TLS_RUN CACHE)
  unset(TSR_CURL_TLS_COMPILE CACHE)
  try_run(TSR_CURL_TLS_RUN TSR_CURL_TLS_COMPILE
    SOURCES ${_dir}/main.cpp ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CurlTlsBackend.cpp
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../.."
    LINK_LIBRARIES ${ARGN} OpenSSL::Crypto
    COMPILE_OUTPUT_VARIABLE _compile_output
    RUN_OUTPUT_VARIABLE _run_output)
  if(NOT TSR_CURL_TLS_COMPILE)
    message(FATAL_ERROR "The libcurl check could not be built against ${ARGN}:\n${_compile_output}")
  endif()
  if(NOT TSR_CURL_TLS_RUN EQUAL 0)
    message(FATAL_ERROR "This libcurl cannot be used: ${_run_output}. The HTTP client checks server "
      "certificates through libcurl's OpenSSL backend; install libcurl built with OpenSSL "
      "(Debian: libcurl4-openssl-dev).")
  endif()
  message(STATUS "libcurl does its TLS with ${_run_output}")
endfunction()
