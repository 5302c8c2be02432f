# Message catalogue: the texts live as data in core/l10n/texts/app_<code>.json and are turned into the
# typed AppLocalizations classes at build time. A missing key or a placeholder mismatch in any
# language file, or a missing required language (core/l10n/texts/catalogue.json), stops the build.
# The system interpreter, not a per-user shim: the generator needs only the standard library.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KELVARA_L10N_DIR ${CMAKE_CURRENT_SOURCE_DIR}/l10n/texts)
set(KELVARA_L10N_GENERATOR ${PROJECT_SOURCE_DIR}/tools/l10n/generate_app_localizations.py)
set(KELVARA_L10N_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(GLOB KELVARA_L10N_TEXTS CONFIGURE_DEPENDS ${KELVARA_L10N_DIR}/app_*.json)

set(KELVARA_L10N_OUTPUTS
  ${KELVARA_L10N_OUT}/core/l10n/app_localizations_messages.h
  ${KELVARA_L10N_OUT}/core/l10n/catalogue_languages_table.cpp)
foreach(text IN LISTS KELVARA_L10N_TEXTS)
  get_filename_component(stem ${text} NAME_WE)
  string(REGEX REPLACE "^app_" "" code ${stem})
  string(TOLOWER ${code} code)
  list(APPEND KELVARA_L10N_OUTPUTS
    ${KELVARA_L10N_OUT}/core/l10n/app_localizations_${code}.h
    ${KELVARA_L10N_OUT}/core/l10n/app_localizations_${code}.cpp)
endforeach()

# The list of language files, rewritten only when it changes, so that removing a file also
# regenerates the language table.
string(REPLACE ";" "\n" KELVARA_L10N_FILE_LIST "${KELVARA_L10N_TEXTS}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/l10n_language_files.txt
  CONTENT "${KELVARA_L10N_FILE_LIST}\n" @ONLY)

add_custom_command(
  OUTPUT ${KELVARA_L10N_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${KELVARA_L10N_GENERATOR}
          --config ${KELVARA_L10N_DIR}/catalogue.json
          --texts ${KELVARA_L10N_DIR}
          --out-dir ${KELVARA_L10N_OUT}
  DEPENDS ${KELVARA_L10N_GENERATOR} ${KELVARA_L10N_DIR}/catalogue.json ${KELVARA_L10N_TEXTS}
          ${CMAKE_CURRENT_BINARY_DIR}/l10n_language_files.txt
  COMMENT "Generating the message catalogue"
  VERBATIM)
add_custom_target(kelvara_l10n_catalogue DEPENDS ${KELVARA_L10N_OUTPUTS})
target_sources(kelvara_core PRIVATE ${KELVARA_L10N_OUTPUTS})
add_dependencies(kelvara_core kelvara_l10n_catalogue)
