kelvara_add_test(NAME map_model_tests LABEL map-model SOURCES
  support/fake_map_surface_test.cpp
  core/ui/map/view_models/disclaimer_view_model_test.cpp
  core/ui/map/view_models/reticle_formatters_test.cpp
  core/ui/map/view_models/reticle_view_model_test.cpp
  core/ui/map/view_models/map_view_model_layers_test.cpp
  core/ui/map/view_models/map_view_model_camera_test.cpp
  core/ui/map/view_models/map_view_model_gestures_test.cpp)
