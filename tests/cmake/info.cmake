# The information screen: the questions, the support card and e-mail, the pre-release banner.
find_package(Qt6 REQUIRED COMPONENTS Test)
kelvara_add_test(NAME info_tests LABEL info LIBS kelvara_app Qt6::Test SOURCES
  core/ui/info/views/app_info_screen_test.cpp
  app/shell/faq_data_test.cpp
  app/shell/support_email_test.cpp)
