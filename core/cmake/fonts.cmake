# The interface's bundled faces, from the project's npm tree (scripts/setup installs it): the
# Material Icons family in its Filled, Outlined and Round styles and Roboto Mono (Latin, the weights
# the text styles use). They are compiled into kelvara_core as Qt resources under ":/fonts/" and
# loaded at start by AppFonts. Without the npm tree the build goes on and the interface falls back
# to the system's faces (AppFonts reports what it could not load).
set(_kelvara_font_root ${PROJECT_SOURCE_DIR}/tools/node/node_modules)
set(_kelvara_font_files
  material-icons.woff2=material-icons/iconfont/material-icons.woff2
  material-icons-outlined.woff2=material-icons/iconfont/material-icons-outlined.woff2
  material-icons-round.woff2=material-icons/iconfont/material-icons-round.woff2
  roboto-mono-400.woff2=@fontsource/roboto-mono/files/roboto-mono-latin-400-normal.woff2
  roboto-mono-500.woff2=@fontsource/roboto-mono/files/roboto-mono-latin-500-normal.woff2
  roboto-mono-600.woff2=@fontsource/roboto-mono/files/roboto-mono-latin-600-normal.woff2
  roboto-mono-700.woff2=@fontsource/roboto-mono/files/roboto-mono-latin-700-normal.woff2)
set(_kelvara_font_sources "")
set(_kelvara_font_missing "")
foreach(entry IN LISTS _kelvara_font_files)
  string(REGEX REPLACE "=.*$" "" alias "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" relative "${entry}")
  set(file ${_kelvara_font_root}/${relative})
  if(EXISTS ${file})
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${alias})
    list(APPEND _kelvara_font_sources ${file})
  else()
    list(APPEND _kelvara_font_missing ${relative})
  endif()
endforeach()
if(_kelvara_font_missing)
  message(WARNING "Bundled fonts missing (run scripts/setup): ${_kelvara_font_missing}")
endif()
if(_kelvara_font_sources)
  qt_add_resources(kelvara_core kelvara_fonts PREFIX /fonts FILES ${_kelvara_font_sources})
endif()
