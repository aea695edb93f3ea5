# The QoS view and the detail panel on the real window (included from
# CMakeLists.txt of this folder); capture runs against real DDS on loopback.
add_library(zomlet_panel_test_support STATIC panel_support.cpp)
target_link_libraries(zomlet_panel_test_support PUBLIC zomlet_ui)
zomlet_warnings(zomlet_panel_test_support)

zomlet_add_gtest(NAME ui_panel_test
  SOURCES gui_env.cpp qos_tree_test.cpp detail_info_test.cpp
  LIBS zomlet_ui_test_support zomlet_panel_test_support
  LABELS gui)

zomlet_add_gtest(NAME ui_capture_test
  SOURCES gui_env.cpp capture_test.cpp demo_capture_test.cpp
  LIBS zomlet_ui_test_support zomlet_panel_test_support
  LABELS gui)
add_dependencies(ui_capture_test zomlet-demo zomlet-demo-plain)
