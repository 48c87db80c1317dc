# The setup under Wine: installer_build makes movra_<version>_x64-setup.exe from this build's
# movra.exe (as ./movra package --target windows does), installer_test installs it silently,
# updates it over a running copy and uninstalls it in the test prefix.
set(installer_dir ${CMAKE_CURRENT_BINARY_DIR}/installer)
add_test(NAME installer_build
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/windows/make-installer.sh $<TARGET_FILE:movra> ${PROJECT_VERSION} ${installer_dir})
set_tests_properties(installer_build PROPERTIES FIXTURES_SETUP installer LABELS wine TIMEOUT 120)

add_executable(installer_test installer_test.cpp)
target_link_libraries(installer_test PRIVATE movra_update GTest::gtest_main ole32 uuid shell32 advapi32)
target_compile_options(installer_test PRIVATE ${MOVRA_WARNINGS})
movra_wine_test(installer installer_test)
# The test reads the setup's Windows path; Wine's drive Z: is the root of the build machine.
string(REPLACE "/" "\\" setup "Z:${installer_dir}/movra_${PROJECT_VERSION}_x64-setup.exe")
set_property(TEST installer APPEND PROPERTY FIXTURES_REQUIRED installer)
# The shortcut the setup writes would otherwise make Wine's menu builder put a desktop entry
# into the build machine's real home.
set_property(TEST installer APPEND PROPERTY ENVIRONMENT "MOVRA_TEST_SETUP=${setup}"
  "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d")
