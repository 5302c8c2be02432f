kelvara_add_test(NAME net_tests LABEL net SOURCES
  core/data/net/http_client_test.cpp)
