# The preference store on SQLite against real files: migration, damaged and corrupt files, a
# writer killed at a random moment (the child below); a GPX import kept whole or not at all.
add_executable(preference_writer_child core/data/storage/preference_writer_child.cpp)
target_compile_options(preference_writer_child PRIVATE ${KELVARA_WARNINGS})
target_link_libraries(preference_writer_child PRIVATE kelvara_core)

kelvara_add_test(NAME storage_tests LABEL storage SOURCES
  core/data/storage/sqlite_preference_store_test.cpp
  core/ui/marks/view_models/gpx_import_transaction_test.cpp)
target_compile_definitions(storage_tests PRIVATE
  KELVARA_PREFERENCE_WRITER="$<TARGET_FILE:preference_writer_child>")
add_dependencies(storage_tests preference_writer_child)
