# The web and Windows builds check their results against the native tool and
# run the native test table against their own programs. This makes sure that
# native build is there and current before their tests: included, it gives
# add_native_build_fixture(); run with cmake -P, it configures the native
# build as the default preset does when it is missing (or was made without
# its tests), then builds the tool and the test table.
#   cmake -DSOURCE_DIR=... -DNATIVE_DIR=... -P native-build.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  set(configure FALSE)
  if(NOT EXISTS ${NATIVE_DIR}/CMakeCache.txt)
    message(STATUS "Configuring the native build in ${NATIVE_DIR}")
    set(configure TRUE)
  else()
    load_cache(${NATIVE_DIR} READ_WITH_PREFIX native_ BUILD_TESTING)
    if(NOT native_BUILD_TESTING)
      message(STATUS "The native build in ${NATIVE_DIR} was made without tests: adding them")
      set(configure TRUE)
    endif()
  endif()
  if(configure)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${NATIVE_DIR}
                            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${NATIVE_DIR} --parallel 2
                          --target flipset flipset_tests
                  COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()

# A test that sets up the fixture `native_build`: the tests that use the
# native tool or its test table require it (FIXTURES_REQUIRED native_build).
function(add_native_build_fixture native_dir)
  add_test(NAME native_build
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DNATIVE_DIR=${native_dir}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  # From nothing, a build of the whole test table on two cores.
  set_tests_properties(native_build PROPERTIES FIXTURES_SETUP native_build TIMEOUT 3600)
endfunction()
