# Every third-party library, found once, as an imported target. scripts/install-deps installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
if(VANTREEL_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VANTREEL_TESTS AND VANTREEL_BENCH)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# Xlib, under SDL's X11 driver: the shell answers the X errors of a window another client destroyed.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
# Colour conversion for video capture (vantreel-render -o OUT.mp4).
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)
find_package(Vulkan REQUIRED)

# stb: headers in /usr/include/stb, implementations in libstb.so (no *_IMPLEMENTATION of our own).
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
find_library(STB_LIBRARY stb REQUIRED)
add_library(vantreel_stb INTERFACE)
target_include_directories(vantreel_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
target_link_libraries(vantreel_stb INTERFACE ${STB_LIBRARY})
# libspng: PNG decoding (stb keeps every other format).
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)

# shaderc: the pkg-config form (-lshaderc) does not link on Debian 12; the combined archive plus
# glslang's and SPIRV-Tools' archives does.
add_library(vantreel_shaderc INTERFACE)
target_link_libraries(vantreel_shaderc INTERFACE shaderc_combined MachineIndependent GenericCodeGen
  OSDependent OGLCompiler SPIRV SPIRV-Tools-opt SPIRV-Tools Threads::Threads)
