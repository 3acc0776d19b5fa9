# One static library per source folder, built from the folder's files by name:
#   foo.cpp            portable, in both builds
#   foo_win.cpp        Windows build only
#   foo_posix.cpp      native build only
#   foo_test.cpp       tests, linked into <name>_tests (the same suffix rules apply:
#                      foo_win_test.cpp runs only under Windows)
# Adding a file to a folder is enough; no list to keep in step.

set(AGENT_RESULTS_DIR "${CMAKE_BINARY_DIR}/results")
file(MAKE_DIRECTORY "${AGENT_RESULTS_DIR}")

if(WIN32)
  set(AGENT_OTHER_PLATFORM "_posix")
else()
  set(AGENT_OTHER_PLATFORM "_win")
endif()

function(agent_compile_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(AGENT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(WIN32)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  endif()
endfunction()

# Keeps the files of `dir` that belong to this build.
function(agent_platform_files out)
  set(kept)
  foreach(f IN LISTS ARGN)
    get_filename_component(stem "${f}" NAME_WE)
    if(NOT stem MATCHES "${AGENT_OTHER_PLATFORM}(_|$)")
      list(APPEND kept "${f}")
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Registers a gtest program with CTest; its case counts land in results/<name>.xml.
# Under Wine the host's root is drive Z:, and gtest needs a drive to see an absolute path.
function(agent_add_gtest name)
  set(results "${AGENT_RESULTS_DIR}")
  if(WIN32)
    set(results "Z:${results}")
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "GTEST_OUTPUT=xml:${results}/${name}.xml"
    TIMEOUT 600)
endfunction()

# agent_module(NAME <lib> [DEPS <libs...>] [TEST_DEPS <libs...>])
function(agent_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  agent_platform_files(all ${all})
  set(sources)
  set(tests)
  foreach(f IN LISTS all)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests "${f}")
    else()
      list(APPEND sources "${f}")
    endif()
  endforeach()

  add_library(${M_NAME} STATIC ${sources})
  target_include_directories(${M_NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
  agent_compile_options(${M_NAME})

  if(tests AND NOT AGENT_FUZZ)
    add_executable(${M_NAME}_tests ${tests})
    target_link_libraries(${M_NAME}_tests PRIVATE ${M_NAME} ${M_TEST_DEPS} agent_gtest_main)
    agent_compile_options(${M_NAME}_tests)
    agent_add_gtest(${M_NAME}_tests)
  endif()
endfunction()

# Lets the tests of module library <lib> read the shipped agent folder from
# the source tree as AGENT_DATA_DIR (under Wine the host's root is drive Z:).
function(agent_tests_read_agent_data lib)
  set(dir "${PROJECT_SOURCE_DIR}/data/agent")
  if(WIN32)
    set(dir "Z:${dir}")
  endif()
  if(TARGET ${lib}_tests)  # the fuzz build has no tests
    target_compile_definitions(${lib}_tests PRIVATE AGENT_DATA_DIR="${dir}")
  endif()
endfunction()
