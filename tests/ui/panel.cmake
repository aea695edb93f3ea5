# The QoS view and the detail panel on the real window (included from
# CMakeLists.txt of this folder); capture runs against real DDS on loopback.
add_library(zomlet_panel_test_support STATIC panel_support.cpp)
target_link_libraries(zomlet_panel_test_support PUBLIC zomlet_ui)
zomlet_warnings(zomlet_panel_test_support)

zomlet_add_gtest(NAME ui_panel_test
  SOURCES gui_env.cpp qos_tree_test.cpp detail_info_test.cpp disposed_rows_test.cpp
  LIBS zomlet_ui_test_support zomlet_panel_test_support
  LABELS gui)

# A plain Cyclone application with idlc's types, one topic per XTypes
# construct (tests/middleware/typesys/construct_cases.h), for capture to face.
add_executable(construct_writer construct_writer.cpp)
target_link_libraries(construct_writer PRIVATE typesys_construct_types CycloneDDS::ddsc)
target_include_directories(construct_writer PRIVATE ${PROJECT_SOURCE_DIR})
zomlet_warnings(construct_writer)

zomlet_add_gtest(NAME ui_capture_test
  SOURCES gui_env.cpp capture_test.cpp demo_capture_test.cpp construct_capture_test.cpp
  LIBS zomlet_ui_test_support zomlet_panel_test_support typesys_construct_types CycloneDDS::ddsc
  LABELS gui)
add_dependencies(ui_capture_test zomlet-demo zomlet-demo-plain construct_writer)
