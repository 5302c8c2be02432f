# The desktop window: the map container against a fake web host, start-up with recording fakes,
# the update layer against a loopback feed, the root window.
kelvara_add_test(NAME window_tests LABEL window LIBS kelvara_app SOURCES
  app/map/fake_map_web_host.h
  app/map/recording_map_model.h
  app/map/desktop_map_container_test.cpp
  app/startup/startup_sequence_test.cpp
  app/startup/feed_update_framework_test.cpp
  app/shell/kelvara_app_test.cpp)

# The container over a real QWebEngineView with stub pages: the channel bridge, script results,
# the stale-style rule. Qt WebEngine as root needs its sandbox off.
kelvara_add_test(NAME window_webengine_tests LABEL window LIBS kelvara_app TIMEOUT 180 SOURCES
  app/map/recording_map_model.h
  app/map/web_engine_map_host_test.cpp)
