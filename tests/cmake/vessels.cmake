# The AIS view model and the vessel sheet's texts, the heads-up display's view model and
# readouts, and their views on the offscreen platform.
kelvara_add_test(NAME vessels_tests LABEL vessels LIBS kelvara_app Qt6::Test SOURCES
  core/ui/navigation/view_models/ais_view_model_test.cpp
  core/ui/navigation/view_models/heads_up_display_view_model_test.cpp
  core/ui/instruments/view_models/vessel_details_test.cpp
  core/ui/navigation/views/vessel_and_hud_views_test.cpp)
