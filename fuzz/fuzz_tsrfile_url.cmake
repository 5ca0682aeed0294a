# The file plugin's URL parsing and path handling. Without the GTK build the plugin's
# library does not exist, so its platform-neutral sources (which need only GLib) are
# compiled in.
if(TARGET plugin_file_logic)
  target_link_libraries(${name} PRIVATE plugin_file_logic)
else()
  file(GLOB _file_plugin_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugins/file/*.cpp)
  list(FILTER _file_plugin_sources EXCLUDE REGEX "/FilePlugins\\.cpp$")
  target_sources(${name} PRIVATE ${_file_plugin_sources})
  target_link_libraries(${name} PRIVATE PkgConfig::GLIB)
endif()
