# vycgi_add_html_page(<target> <page>
#                     [FUNCTION <name>]
#                     [OUTPUT_DIRECTORY <directory>])
#
# Converts the HTML page <page> with html2cgi at build time into a C function that prints it, and
# compiles that function into <target>:
#
#   <directory>/<name>.c   void <name>(void) { printf ("...line..."); ... }
#   <directory>/<name>.h   its declaration, with C linkage, usable from C and C++
#
# <directory> (default: ${CMAKE_CURRENT_BINARY_DIR}/vycgi-pages) is added to the target's private
# include directories, so its sources write #include "<name>.h". <name> defaults to
# vycgi_page_<file name of the page without its extension>, other characters than letters and digits
# turned into "_". The page is rebuilt whenever it or html2cgi changes.
#
# The function prints the page as it stands, each line without its line end (html2cgi's statements).
# The source is compiled as C where the project enables C, else as C++.
function(vycgi_add_html_page target page)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FUNCTION;OUTPUT_DIRECTORY" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vycgi_add_html_page: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vycgi_add_html_page: no target named ${target}")
  endif()
  if(NOT TARGET vycgi::html2cgi)
    message(FATAL_ERROR "vycgi_add_html_page: html2cgi (the target vycgi::html2cgi) is not known here")
  endif()

  get_filename_component(page "${page}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(arg_FUNCTION)
    set(name "${arg_FUNCTION}")
  else()
    get_filename_component(stem "${page}" NAME_WE)
    string(MAKE_C_IDENTIFIER "vycgi_page_${stem}" name)
  endif()
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "vycgi_add_html_page: ${name} is not a C function name")
  endif()
  if(arg_OUTPUT_DIRECTORY)
    get_filename_component(directory "${arg_OUTPUT_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    set(directory "${CMAKE_CURRENT_BINARY_DIR}/vycgi-pages")
  endif()

  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if("C" IN_LIST languages)
    set(extension c)
  elseif("CXX" IN_LIST languages)
    set(extension cpp)
  else()
    message(FATAL_ERROR "vycgi_add_html_page: the project enables neither C nor C++")
  endif()
  set(source "${directory}/${name}.${extension}")
  set(header "${directory}/${name}.h")

  # An alias names the program of this very build; an imported target the installed one.
  get_target_property(tool vycgi::html2cgi ALIASED_TARGET)
  if(NOT tool)
    set(tool vycgi::html2cgi)
  endif()
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vycgiWrapHtmlPage.cmake")
  add_custom_command(
    OUTPUT "${source}" "${header}"
    COMMAND "${CMAKE_COMMAND}" "-DHTML2CGI=$<TARGET_FILE:${tool}>" "-DPAGE=${page}" "-DFUNCTION=${name}"
            "-DSOURCE=${source}" "-DHEADER=${header}" -P "${script}"
    DEPENDS "${page}" "${script}" ${tool} "$<TARGET_FILE:${tool}>"
    COMMENT "Converting ${page} into ${name}()"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}" "${header}")
  target_include_directories(${target} PRIVATE "${directory}")
endfunction()
