# The system interpreter, not a per-user shim: the generator needs only the standard library.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
kelvara_add_test(NAME l10n_tests LABEL l10n SOURCES
  core/l10n/catalogue_test_support.h
  core/l10n/app_locale_test.cpp
  core/l10n/locale_resolution_test.cpp
  core/l10n/app_localizations_lookup_test.cpp
  core/l10n/messages_test.cpp
  core/l10n/message_lookup_test.cpp
  core/l10n/catalogue_texts_test.cpp
  core/l10n/catalogue_generator_test.cpp
  core/l10n/localization_scope_test.cpp
  core/l10n/text_direction_test.cpp)
target_compile_definitions(l10n_tests PRIVATE KELVARA_PYTHON="${Python3_EXECUTABLE}")
