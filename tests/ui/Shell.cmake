# Widget tests of the desktop shell, on the offscreen platform.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

varnholt_add_test(shell_tests
  SOURCES
    ShellTestSupport.cpp
    ShellEnvironment.cpp
    ShellMainWindowTest.cpp
    ShellCommandsTest.cpp
    ShellBatchTest.cpp
    ShellProgressTest.cpp
    ShellSingleInstanceTest.cpp
    ShellStartupTest.cpp
    MainProcessTest.cpp
    ShellFollowFilesTest.cpp
    ShellGuideTest.cpp
  LIBS varnholt_shell varnholt_test_servers varnholt_cli_test_support Qt6::Test)
set_target_properties(shell_tests PROPERTIES AUTOMOC ON)
# The process tests start the program itself.
add_dependencies(shell_tests varnholt varnholt-cli)

# Every discovered test runs on the offscreen platform: this file is read by
# ctest after the list of discovered tests (shell_tests_TESTS).
set(shell_tests_env ${CMAKE_CURRENT_BINARY_DIR}/shell_tests_env.cmake)
file(WRITE ${shell_tests_env} [=[
foreach(test IN LISTS shell_tests_TESTS)
  set_tests_properties("${test}" PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/varnholt-tests-have-no-bus")
endforeach()
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${shell_tests_env})
