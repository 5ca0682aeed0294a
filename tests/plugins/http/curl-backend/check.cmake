# cmake -DTSR_SOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=...
#       [-DOTHER_CURL=<libcurl of another TLS library>] -P check.cmake
#
# The build accepts the OpenSSL libcurl and refuses one whose TLS is another library.
function(configure_with name out_result out_output)
  file(REMOVE_RECURSE ${WORK_DIR}/${name})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK_DIR}/${name} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DTSR_SOURCE_DIR=${TSR_SOURCE_DIR} ${ARGN}
    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  set(${out_result} ${_result} PARENT_SCOPE)
  set(${out_output} "${_output}" PARENT_SCOPE)
endfunction()

configure_with(openssl result output)
if(NOT result EQUAL 0 OR NOT output MATCHES "libcurl does its TLS with OpenSSL/")
  message(FATAL_ERROR "the OpenSSL libcurl was not accepted:\n${output}")
endif()

if(NOT OTHER_CURL OR NOT EXISTS "${OTHER_CURL}")
  message("SKIPPED: no libcurl of another TLS library is installed")
  return()
endif()
configure_with(other result output -DCURL_UNDER_TEST=${OTHER_CURL})
if(result EQUAL 0)
  message(FATAL_ERROR "a libcurl without OpenSSL (${OTHER_CURL}) was accepted:\n${output}")
endif()
if(NOT output MATCHES "This libcurl cannot be used: libcurl has no OpenSSL backend")
  message(FATAL_ERROR "the refusal does not say why:\n${output}")
endif()
message("refused as it should be: ${OTHER_CURL}")
