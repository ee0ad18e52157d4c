# unitarc_add_test(<name> SOURCES ... LIBS ... LABELS ... [TIMEOUT s] [SERIAL])
# One GoogleTest executable registered with ctest under its labels.
function(unitarc_add_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} unitarc_test_paths unitarc_warnings)
  # The readers' own program, which the previews start.
  add_dependencies(${name} unitarc-reader)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  # The developer log of what a test runs lands in the build tree, never in the user's own.
  list(APPEND T_ENV "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/tests/state/${name}")
  if(UNITARC_SANITIZE)
    # The sanitizer runtime intercepts dlopen, which then searches a bare library name from the
    # runtime's own path instead of the caller's RUNPATH: the host's folder is named outright.
    # Leaks fail a test, except those of the third-party libraries in tests/lsan.supp.
    # Chromium inside Qt WebEngine deletes objects with another size than it made them with:
    # only the core's tests, which never load it, check that.
    set(asan detect_leaks=1)
    if(NOT "unit" IN_LIST T_LABELS)
      string(APPEND asan ":new_delete_type_mismatch=0")
    endif()
    list(APPEND T_ENV "LD_LIBRARY_PATH=${UNITARC_HOST_DIR}" "ASAN_OPTIONS=${asan}"
         "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" "UNITARC_SLOW_FACTOR=4")
  endif()
  # What the windows remember per user lands in the build tree, not in the user's settings.
  list(APPEND T_ENV "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/config-home")
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  if(T_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
