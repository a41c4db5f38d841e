# The Studio's engine: the grower and the mesh writer compiled to WebAssembly
# by emscripten, for the page (studio/) to run in a Web Worker or in Node. It
# is built on its own (scripts/build-engine.sh), from the same sources as the
# programs, with the extended format in software and on one thread; the
# preview has no presentation and no PNG, and the frame goes to the page as
# RGBA instead.
#
# SYLVAXIS_ENGINE_HEADERS names a folder holding only tinygltf's and
# nlohmann's headers: the rest of the system's /usr/include is not for this
# target. SYLVAXIS_ENGINE_LIBRARIES names a folder of Debian's own sources of
# zlib, libpng and meshoptimizer (zlib/, libpng/, meshoptimizer/), of the
# versions the native sylvaxis-mesh links, which are compiled here: the
# drawn leaf, the bark and leaf images, the three-view PNG and the
# compressed .glb are then the native programs' bytes.
set(SYLVAXIS_ENGINE_HEADERS "" CACHE PATH "tinygltf and nlohmann headers for the engine")
if(NOT SYLVAXIS_ENGINE_HEADERS OR NOT EXISTS "${SYLVAXIS_ENGINE_HEADERS}/tiny_gltf.h")
  message(FATAL_ERROR "The engine needs SYLVAXIS_ENGINE_HEADERS: a folder with "
                      "nlohmann/ and tiny_gltf.h (scripts/build-engine.sh makes one)")
endif()

set(SYLVAXIS_ENGINE_LIBRARIES "" CACHE PATH "Debian's zlib, libpng and meshoptimizer sources for the engine")
if(NOT SYLVAXIS_ENGINE_LIBRARIES OR NOT EXISTS "${SYLVAXIS_ENGINE_LIBRARIES}/libpng/png.h")
  message(FATAL_ERROR "The engine needs SYLVAXIS_ENGINE_LIBRARIES: a folder with Debian's sources "
                      "of zlib/, libpng/ and meshoptimizer/ (scripts/build-engine.sh makes one)")
endif()
# zlib and libpng are C.
enable_language(C)
set(zlib ${SYLVAXIS_ENGINE_LIBRARIES}/zlib)
add_library(engine_zlib STATIC
  ${zlib}/adler32.c ${zlib}/compress.c ${zlib}/crc32.c ${zlib}/deflate.c ${zlib}/infback.c
  ${zlib}/inffast.c ${zlib}/inflate.c ${zlib}/inftrees.c ${zlib}/trees.c ${zlib}/uncompr.c
  ${zlib}/zutil.c)
target_include_directories(engine_zlib SYSTEM PUBLIC ${zlib})
target_compile_options(engine_zlib PRIVATE -w)
# libpng with the options its own build takes by default (the prebuilt
# pnglibconf.h that its configure writes unchanged).
set(png ${SYLVAXIS_ENGINE_LIBRARIES}/libpng)
configure_file(${png}/scripts/pnglibconf.h.prebuilt ${CMAKE_BINARY_DIR}/engine-png/pnglibconf.h COPYONLY)
add_library(engine_png STATIC
  ${png}/png.c ${png}/pngerror.c ${png}/pngget.c ${png}/pngmem.c ${png}/pngpread.c
  ${png}/pngread.c ${png}/pngrio.c ${png}/pngrtran.c ${png}/pngrutil.c ${png}/pngset.c
  ${png}/pngtrans.c ${png}/pngwio.c ${png}/pngwrite.c ${png}/pngwtran.c ${png}/pngwutil.c)
target_include_directories(engine_png SYSTEM PUBLIC ${png} ${CMAKE_BINARY_DIR}/engine-png)
target_compile_definitions(engine_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0)
target_compile_options(engine_png PRIVATE -w)
target_link_libraries(engine_png PUBLIC engine_zlib)
# meshoptimizer's encoders for --compress.
file(GLOB meshopt_sources ${SYLVAXIS_ENGINE_LIBRARIES}/meshoptimizer/src/*.cpp)
add_library(engine_meshoptimizer STATIC ${meshopt_sources})
target_include_directories(engine_meshoptimizer SYSTEM PUBLIC ${SYLVAXIS_ENGINE_LIBRARIES}/meshoptimizer/src)
target_compile_options(engine_meshoptimizer PRIVATE -w)

file(GLOB SYLVAXIS_ENGINE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/ending/*.cpp ${CMAKE_SOURCE_DIR}/src/numbers/*.cpp
     ${CMAKE_SOURCE_DIR}/src/params/*.cpp ${CMAKE_SOURCE_DIR}/src/scene/*.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/*.cpp ${CMAKE_SOURCE_DIR}/src/preview/*.cpp
     ${CMAKE_SOURCE_DIR}/src/growth/*.cpp ${CMAKE_SOURCE_DIR}/src/mesh/*.cpp
     ${CMAKE_SOURCE_DIR}/src/mesh/texture/*.cpp ${CMAKE_SOURCE_DIR}/src/mesh/compress/*.cpp
     ${CMAKE_SOURCE_DIR}/src/api/*.cpp ${CMAKE_SOURCE_DIR}/src/studio/*.cpp
     ${CMAKE_SOURCE_DIR}/src/program/tool_ending.cpp)
# The programs' own entries are not the engine's: it is the library.
list(FILTER SYLVAXIS_ENGINE_SOURCES EXCLUDE REGEX "/src/mesh/mesh_main[.]cpp$")
# JPEG images are read only where libjpeg-turbo is (the native programs):
# the engine takes PNG images, and refuses a JPEG file saying so.
list(FILTER SYLVAXIS_ENGINE_SOURCES EXCLUDE REGEX "/src/mesh/texture/jpeg_images[.]cpp$")

# C++ exceptions carry the grower's faults to their record and the mesh
# writer's errors to its end, as in the native build.
set(SYLVAXIS_ENGINE_EXCEPTIONS "SHELL:-s DISABLE_EXCEPTION_CATCHING=0")

add_executable(sylvaxis_engine ${SYLVAXIS_ENGINE_SOURCES})
set_target_properties(sylvaxis_engine PROPERTIES SUFFIX ".mjs")
target_include_directories(sylvaxis_engine PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
target_include_directories(sylvaxis_engine SYSTEM PRIVATE ${SYLVAXIS_ENGINE_HEADERS})
# No SDL2 here: the platform's window says so.
target_compile_definitions(sylvaxis_engine PRIVATE SYLVAXIS_SOFTWARE_EXTENDED=1
                           SYLVAXIS_MESH_TEXTURES=1 SYLVAXIS_MESHOPT=1)
target_link_libraries(sylvaxis_engine PRIVATE engine_png engine_meshoptimizer)
# tinygltf without images (src/studio/tinygltf_implementation.cpp).
target_compile_definitions(sylvaxis_engine PRIVATE TINYGLTF_NO_STB_IMAGE TINYGLTF_NO_STB_IMAGE_WRITE
                           TINYGLTF_NO_EXTERNAL_IMAGE)
# WebAssembly rounds to nearest, always: -frounding-math has nothing to keep
# here, and the software extended type rounds by itself anyway. The mesh
# writer's sizes narrowed to this target's 32-bit size_t stay below the 4 GiB
# that a .glb can hold, which the writer checks on the full sums.
target_compile_options(sylvaxis_engine PRIVATE ${SYLVAXIS_FLAGS} ${SYLVAXIS_ENGINE_EXCEPTIONS}
                       -Wno-unsupported-floating-point-opt -Wno-shorten-64-to-32)
# The engine exports the C interface of include/sylvaxis.h, every function
# it declares and nothing else, with malloc and free for the options and the
# bytes the page hands it. Its callbacks (progress, console) are JavaScript
# functions put in the table (addFunction); a long long reaches them as a
# BigInt.
file(STRINGS ${CMAKE_SOURCE_DIR}/include/sylvaxis.h SYLVAXIS_API_LINES REGEX "^SYLVAXIS_API ")
set(SYLVAXIS_ENGINE_EXPORTS _malloc _free)
foreach(line ${SYLVAXIS_API_LINES})
  string(REGEX MATCH "(sylvaxis_[a-z0-9_]+)[(]" name "${line}")
  list(APPEND SYLVAXIS_ENGINE_EXPORTS _${CMAKE_MATCH_1})
endforeach()
list(JOIN SYLVAXIS_ENGINE_EXPORTS "," SYLVAXIS_ENGINE_EXPORTS)
set_property(TARGET sylvaxis_engine APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/include/sylvaxis.h)
# TEXTDECODER=2: a C string is read as UTF-8 up to its NUL and no further,
# whatever its bytes; the package reads the engine's strings as bytes itself.
target_link_options(sylvaxis_engine PRIVATE
  ${SYLVAXIS_ENGINE_EXCEPTIONS}
  "SHELL:-s MODULARIZE=1" "SHELL:-s EXPORT_ES6=1" "SHELL:-s EXPORT_NAME=SylvaxisEngine"
  "SHELL:-s ENVIRONMENT=web,worker" "SHELL:-s ALLOW_MEMORY_GROWTH=1"
  "SHELL:-s INVOKE_RUN=0" "SHELL:-s EXIT_RUNTIME=0" "SHELL:-s WASM_BIGINT=1"
  "SHELL:-s ALLOW_TABLE_GROWTH=1" "SHELL:-s FILESYSTEM=1" "SHELL:-s TEXTDECODER=2"
  "SHELL:-s EXPORTED_RUNTIME_METHODS=FS,MEMFS,addFunction"
  "SHELL:-s EXPORTED_FUNCTIONS=${SYLVAXIS_ENGINE_EXPORTS}" --no-entry)
