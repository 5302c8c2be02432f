# The point sheet and the route bars: the distance texts of the point details view model, the
# point sheet against a loopback forecast server, the route builder bar and route sheet.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME points_tests LABEL points LIBS kelvara_app Qt6::Test SOURCES
  support/fake_navigation_services.h
  core/ui/marks/view_models/point_details_view_model_test.cpp
  core/ui/marks/views/point_details_sheet_test.cpp)
