# The layers, checked by the compiler: an include across an arrow that the
# link lines do not draw must not compile. Each case is a source of one
# include, built outside `all` with the usage requirements of the library it
# stands for. A forbidden case passes when the compiler cannot find the
# header; an allowed one, the control that keeps the check honest, passes
# when it builds.
set(kopsou_layer_cases
    # name                  library               header                       verdict
    "SearchCallsNoHelpers   kopsou_search         helpers/kopFile.h            forbidden"
    "SearchCallsNoWindow    kopsou_search         ui/Unit1.h                   forbidden"
    "HelpersCallNoSearcher  kopsou_helpers        search/kopkuisou.h           forbidden"
    "PlatformCallsNoSearch  kopsou_platform_core  search/search_criteria.h     forbidden"
    "DocumentsCallNoSearch  kopsou_documents      search/search_criteria.h     forbidden"
    "SearchCallsPlatform    kopsou_search         platform/file_facts.h        allowed"
    "HelpersCallPlatform    kopsou_helpers        platform/file_facts.h        allowed")

foreach(case IN LISTS kopsou_layer_cases)
  string(REGEX REPLACE " +" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 library)
  list(GET fields 2 header)
  list(GET fields 3 verdict)
  set(source ${PROJECT_BINARY_DIR}/layers/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(kopsou_layer_${name} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(kopsou_layer_${name} PRIVATE ${library})
  add_test(NAME Layers.${name} COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target kopsou_layer_${name})
  # Two builds at once in one build folder would race on its shared steps.
  set_tests_properties(Layers.${name} PROPERTIES RUN_SERIAL TRUE)
  if(verdict STREQUAL "forbidden")
    set_tests_properties(Layers.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${header}: No such file or directory")
  endif()
endforeach()
