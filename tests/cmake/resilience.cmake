# Stored data and running state that survive faults: team items kept offline, deletions only on
# record, queued writes per user.
kelvara_add_test(NAME resilience_tests LABEL resilience TIMEOUT 120 SOURCES
  core/data/services/team/team_data_kept_test.cpp)
