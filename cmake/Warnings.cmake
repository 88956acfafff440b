# Warnings are errors for our own code; third-party headers come in as SYSTEM includes.
function(vantreel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 reports overlapping copies inside std::string's own concatenation (a known
    # false positive of its flow analysis); the warning stays shown but does not fail the build.
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a unity build each source is an included file, and GCC takes a class whose members have a
    # file-local type for one a header shares between files; the file-at-a-time build still checks.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()
