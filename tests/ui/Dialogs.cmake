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
    TaskProgressDlgTest.cpp
    EntryListBoxTest.cpp
    DestinationChooserTest.cpp
    PassphraseDlgTest.cpp
  LIBS varnholt_dialog_test_support varnholt_test_keyring)

# The whole story through the main window of the desktop shell.
varnholt_add_test(ui_story_tests
  SOURCES
    StoryDialogTest.cpp
  LIBS varnholt_dialog_test_support varnholt_shell)

# Pictures of every dialog with sample data, for scripts/screenshot.sh.
add_executable(ui_dialog_shots DialogShots.cpp)
target_link_libraries(ui_dialog_shots PRIVATE varnholt_ui_dialogs)

# Tests found by gtest_discover_tests exist only when ctest runs; this script,
# read after the discoveries' lists, gives each of them the offscreen platform.
set(dialog_tests_env ${CMAKE_CURRENT_BINARY_DIR}/dialog_tests_env.cmake)
file(WRITE ${dialog_tests_env} [=[
foreach(test IN LISTS ui_dialog_tests_TESTS ui_story_tests_TESTS)
  set_tests_properties("${test}" PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/varnholt-tests-have-no-bus")
endforeach()
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${dialog_tests_env})
