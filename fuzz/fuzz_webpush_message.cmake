# The push plugin's Web Push message decoder. Without the GTK build the plugin's library does
# not exist, so the decoder's sources (which need only OpenSSL) are compiled in.
if(TARGET plugin_push_logic)
  target_link_libraries(${name} PRIVATE plugin_push_logic)
else()
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/plugins/push/WebPushMessage.cpp
    ${CMAKE_SOURCE_DIR}/plugins/push/WebPushKeys.cpp ${CMAKE_SOURCE_DIR}/plugins/push/Base64Url.cpp)
  target_link_libraries(${name} PRIVATE OpenSSL::Crypto)
endif()
