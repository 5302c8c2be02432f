kelvara_add_test(NAME foundation_tests LABEL foundation SOURCES
  support/harness_test.cpp
  core/utils/number_text_test.cpp
  core/utils/uri_encoding_test.cpp
  core/utils/bounded_json_test.cpp
  core/utils/geo/geo_point_test.cpp
  core/utils/observable_and_scope_test.cpp
  core/utils/deployment_config_test.cpp
  core/data/storage/preference_store_test.cpp
  core/data/content/fish_table_test.cpp
  core/utils/date_picker_config_test.cpp
  core/data/content/app_constants_test.cpp
  core/utils/rate_limiter_test.cpp
  core/utils/timer_source_test.cpp
  core/utils/async/await_started_test.cpp
  core/utils/async/guarded_test.cpp
  core/ui/settings/view_models/settings_view_model_test.cpp)
