kelvara_add_test(NAME team_tests LABEL team SOURCES
  core/utils/utc_time_test.cpp
  core/data/services/account/auth_service_test.cpp
  core/data/services/account/device_id_service_test.cpp
  core/data/services/team/team_api_client_test.cpp
  core/data/services/team/team_membership_service_test.cpp
  core/ui/account/view_models/account_view_model_test.cpp)

# The secure store against the real Secret Service: a private GNOME Keyring on a private D-Bus
# session (dbus-run-session, gnome-keyring-daemon), started and ended by the wrapper.
add_executable(keychain_tests core/data/storage/keychain_secure_store_test.cpp)
target_compile_options(keychain_tests PRIVATE ${KELVARA_WARNINGS}
  -include ${PROJECT_SOURCE_DIR}/tests/support/qt_printers.h)
target_link_libraries(keychain_tests PRIVATE kelvara_test_support)
add_test(NAME KeychainSecureStoreTest
  COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with_private_keyring.sh $<TARGET_FILE:keychain_tests>)
set_tests_properties(KeychainSecureStoreTest PROPERTIES LABELS team TIMEOUT 120)

# Team sharing: share records and outbox, the sync against the in-process backend, the realtime
# event channel against an in-process websocket server, and two installations converging.
kelvara_add_test(NAME team_sync_tests LABEL team TIMEOUT 120 SOURCES
  core/data/services/team/team_share_state_test.cpp
  core/data/services/team/team_share_service_test.cpp
  core/data/services/team/team_sync_convergence_test.cpp
  core/data/services/team/team_events_service_test.cpp)
