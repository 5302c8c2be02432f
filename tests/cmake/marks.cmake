kelvara_add_test(NAME marks_tests LABEL marks SOURCES
  core/utils/serial_task_queue_test.cpp
  core/data/models/map_annotation_test.cpp
  core/data/services/marks/annotation_service_test.cpp
  core/data/services/marks/marks_telemetry_test.cpp
  core/ui/marks/view_models/annotation_view_model_test.cpp
  core/ui/marks/view_models/route_view_model_test.cpp
  core/ui/marks/view_models/map_style_helper_test.cpp)
