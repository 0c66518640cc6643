# The libraries of the web build, made by scripts/web-build.sh into
# VESTREL_WEB_LIBS, under the names the native build finds them by.
set(VESTREL_WEB_LIBS "" CACHE PATH "Folder with include/ and lib/ of the web libraries")
if(NOT EXISTS "${VESTREL_WEB_LIBS}/lib/libxmp.a" OR NOT EXISTS "${VESTREL_WEB_LIBS}/lib/libvorbisfile.a")
  message(FATAL_ERROR "VESTREL_WEB_LIBS must name the web libraries (scripts/web-build.sh makes them)")
endif()
foreach(name XMP JPEG)
  string(TOLOWER ${name} file)
  if(name STREQUAL XMP)
    set(target PkgConfig::XMP)
  else()
    set(target JPEG::JPEG)
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${VESTREL_WEB_LIBS}/lib/lib${file}.a"
                        INTERFACE_INCLUDE_DIRECTORIES "${VESTREL_WEB_LIBS}/include")
endforeach()
# libvorbisfile.a holds libogg and libvorbis as well.
add_library(PkgConfig::VORBISFILE STATIC IMPORTED)
set_target_properties(PkgConfig::VORBISFILE PROPERTIES
                      IMPORTED_LOCATION "${VESTREL_WEB_LIBS}/lib/libvorbisfile.a"
                      INTERFACE_INCLUDE_DIRECTORIES "${VESTREL_WEB_LIBS}/include")
# No threads and no SDL on the web: the kits there need neither.
add_library(Threads::Threads INTERFACE IMPORTED)
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
set(LIB3DS_LIBRARY "${VESTREL_WEB_LIBS}/lib/lib3ds.a")
set(LIB3DS_INCLUDE_DIR "${VESTREL_WEB_LIBS}/include")

# SSE2 forms of the kernels run on WebAssembly SIMD; see x86_on_wasm.h.
add_compile_options(-msimd128 -msse4.1 -Wno-ignored-attributes "SHELL:-include ${CMAKE_SOURCE_DIR}/web/x86_on_wasm.h")
# xmp.h includes emscripten.h inside extern "C", where its C++ templates
# cannot be; included first, that later include is empty.
add_compile_options("SHELL:-include emscripten.h")
