# The functions the tree's own CMakeLists files share; not installed.

# kelbax_c_literal(<name>)
#
# Sets <name>Literal to the text of setting <name> as it must stand between the quotes of a C string
# literal, so that a quote or a backslash in a setting cannot break the generated headers.
function(kelbax_c_literal name)
  string(REPLACE "\\" "\\\\" escaped "${${name}}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  string(REPLACE "\n" "\\n" escaped "${escaped}")
  set(${name}Literal "${escaped}" PARENT_SCOPE)
endfunction()

# kelbax_check_setting(<name> <pattern> <message> [MAXIMUM <number>])
#
# Stops the configuration with <message> unless the value of setting <name> matches the regular
# expression <pattern> and, where MAXIMUM is given, is a number not above it.
function(kelbax_check_setting name pattern message)
  cmake_parse_arguments(PARSE_ARGV 3 check "" "MAXIMUM" "")
  if(check_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kelbax_check_setting: unknown arguments: ${check_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT "${${name}}" MATCHES "${pattern}")
    message(FATAL_ERROR "${message}")
  endif()
  if(DEFINED check_MAXIMUM AND "${${name}}" GREATER "${check_MAXIMUM}")
    message(FATAL_ERROR "${message}")
  endif()
endfunction()

# kelbax_add_layer(<library> SOURCES <source>... [USES <library>...] [HIDES <library>...])
#
# One layer of kelBax: a static library of the listed sources (listed, never globbed, so that a stray
# file cannot slip into the program) that shows its users the headers of its own folder and of the
# layers it uses, and nothing above them. The layers it HIDES are linked into its users' programs
# but their headers stay its own: no user of it can include them. Then the folder's tests, where the
# tree has them.
function(kelbax_add_layer library)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;USES;HIDES")
  if(layer_UNPARSED_ARGUMENTS OR NOT layer_SOURCES)
    message(FATAL_ERROR "kelbax_add_layer: ${library} needs SOURCES and takes nothing but USES and HIDES besides")
  endif()
  add_library(${library} STATIC ${layer_SOURCES})
  target_include_directories(${library} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${library} PUBLIC ${layer_USES})
  if(layer_HIDES)
    target_link_libraries(${library} PRIVATE ${layer_HIDES})
  endif()

  if(BUILD_TESTING AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

# kelbax_add_unit_tests(<executable> SOURCES <source>... USES <library>...
#                       [PREFIX <prefix>] [INCLUDES <directory>...] [DEFINITIONS <definition>...]
#                       [ENVIRONMENT <variable>=<value>])
#
# A GoogleTest program of a test folder, which sees the shared test support and its own INCLUDES,
# and whose tests CTest finds by running it: each named <prefix><suite>.<test>, run with the given
# environment.
function(kelbax_add_unit_tests executable)
  cmake_parse_arguments(PARSE_ARGV 1 tests "" "PREFIX;ENVIRONMENT" "SOURCES;USES;INCLUDES;DEFINITIONS")
  if(tests_UNPARSED_ARGUMENTS OR NOT tests_SOURCES OR NOT tests_USES)
    message(FATAL_ERROR "kelbax_add_unit_tests: ${executable} needs SOURCES and USES; unknown: ${tests_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${executable} ${tests_SOURCES})
  target_include_directories(${executable} PRIVATE ${tests_INCLUDES} ${PROJECT_SOURCE_DIR}/tests/support)
  if(tests_DEFINITIONS)
    target_compile_definitions(${executable} PRIVATE ${tests_DEFINITIONS})
  endif()
  target_link_libraries(${executable} PRIVATE ${tests_USES} GTest::gtest_main)
  # GoogleTest's header and its templates are most of what each test file compiles: compile the
  # header once, and the test code (not the code under test) without optimisation.
  target_compile_options(${executable} PRIVATE -O0)
  target_precompile_headers(${executable} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>")

  set(discovery)
  if(DEFINED tests_PREFIX)
    list(APPEND discovery TEST_PREFIX "${tests_PREFIX}")
  endif()
  list(APPEND discovery DISCOVERY_TIMEOUT 60)
  if(DEFINED tests_ENVIRONMENT)
    list(APPEND discovery PROPERTIES ENVIRONMENT "${tests_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${executable} ${discovery})
endfunction()

# kelbax_program(<target>)
#
# Links the C++ runtime into program <target> when KELBAX_STATIC_CXX_RUNTIME is on (not in the
# sanitizer and fuzzing builds, whose runtimes expect the shared one): a short run such as a login
# then spends no time resolving the runtime's symbols at start.
function(kelbax_program target)
  if(KELBAX_STATIC_CXX_RUNTIME AND NOT KELBAX_SANITIZE AND NOT KELBAX_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
