# Project-wide helpers: warnings, sanitizers and test registration.

function(zomlet_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wno-unused-parameter)
  if(ZOMLET_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(ZOMLET_SANITIZE)
  add_compile_options(-fsanitize=${ZOMLET_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZOMLET_SANITIZE})
endif()

# zomlet_add_gtest(NAME <name> SOURCES <files...> LIBS <libs...> LABELS <label>)
# Each GoogleTest case becomes its own CTest entry.
function(zomlet_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  # gtest_discover_tests flattens list-valued properties: one label per binary.
  list(LENGTH T_LABELS label_count)
  if(NOT label_count EQUAL 1)
    message(FATAL_ERROR "zomlet_add_gtest(${T_NAME}): give exactly one label")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  zomlet_warnings(${T_NAME})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${T_LABELS}"
               # One value each: a list here would be split into properties.
               ENVIRONMENT "ZOMLET_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "ZOMLET_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
endfunction()
