# The dialogs, each on the offscreen platform with real files, keys and servers.
find_package(Qt6 REQUIRED COMPONENTS Test)

add_library(varnholt_dialog_test_support STATIC
  DialogTestSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/crypto/TestKeys.cpp)
target_link_libraries(varnholt_dialog_test_support PUBLIC
  varnholt_ui_dialogs varnholt_test_support varnholt_test_servers Qt6::Test GTest::gtest)

varnholt_add_test(ui_dialog_tests
  SOURCES
    DestinationDlgTest.cpp
    InternetSettingDlgTest.cpp
    ImportDialogTest.cpp
    KeyPropertyDialogTest.cpp
    KeyManagerDlgTest.cpp
    KeyCreatorDialogTest.cpp
    TemplateDialogTest.cpp
  LIBS varnholt_dialog_test_support)

# Tests found by gtest_discover_tests exist only when ctest runs; this script,
# included after the discovery's, gives each of them the offscreen platform.
set(VARNHOLT_UI_DIALOG_TEST_TARGETS ui_dialog_tests)
set(offscreen_script ${CMAKE_CURRENT_BINARY_DIR}/dialog_tests_offscreen.cmake)
file(WRITE ${offscreen_script} "")
foreach(target ${VARNHOLT_UI_DIALOG_TEST_TARGETS})
  file(APPEND ${offscreen_script}
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)\nendif()\n")
endforeach()
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${offscreen_script})

# Pictures of every dialog with sample data, for scripts/screenshot.sh.
add_executable(ui_dialog_shots DialogShots.cpp)
target_link_libraries(ui_dialog_shots PRIVATE varnholt_ui_dialogs)
