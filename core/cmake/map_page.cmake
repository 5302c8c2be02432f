# The map page's scripts are plain JavaScript files (node tests load them as they are); the
# page builder embeds their text through a generated header.
set(_kelvara_map_page_dir ${CMAKE_CURRENT_SOURCE_DIR}/ui/map/page)
set(_kelvara_map_page_header ${CMAKE_CURRENT_BINARY_DIR}/generated/core/ui/map/page/map_page_scripts.h)
set(_kelvara_map_page_entries
  kChannelShim=channel_shim.js
  kCurrentsCodec=currents_codec.js
  kCurrentsAnimation=currents_animation.js
  kMapPage=map_page.js)
set(_kelvara_map_page_arg "")
set(_kelvara_map_page_files "")
foreach(entry IN LISTS _kelvara_map_page_entries)
  string(REPLACE "=" "=${_kelvara_map_page_dir}/" entry_path "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" file_path "${entry_path}")
  list(APPEND _kelvara_map_page_files ${file_path})
  if(_kelvara_map_page_arg)
    string(APPEND _kelvara_map_page_arg "|")
  endif()
  string(APPEND _kelvara_map_page_arg "${entry_path}")
endforeach()
add_custom_command(
  OUTPUT ${_kelvara_map_page_header}
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${_kelvara_map_page_header}" -DNAMESPACE=MapPageScripts
          "-DENTRIES=${_kelvara_map_page_arg}" -P ${PROJECT_SOURCE_DIR}/tools/cmake/embed_text_files.cmake
  DEPENDS ${_kelvara_map_page_files} ${PROJECT_SOURCE_DIR}/tools/cmake/embed_text_files.cmake
  COMMENT "Embedding the map page scripts"
  VERBATIM)
target_sources(kelvara_core PRIVATE ${_kelvara_map_page_header})
