# The Studio's engine: the grower and the mesh writer compiled to WebAssembly
# by emscripten, for the page (studio/) to run in a Web Worker or in Node. It
# is built on its own (scripts/build-engine.sh), from the same sources as the
# programs, with the extended format in software and on one thread; the
# preview has no presentation and no PNG, and the frame goes to the page as
# RGBA instead.
#
# SYLVAXIS_ENGINE_HEADERS names a folder holding only tinygltf's and
# nlohmann's headers: the rest of the system's /usr/include is not for this
# target.
set(SYLVAXIS_ENGINE_HEADERS "" CACHE PATH "tinygltf and nlohmann headers for the engine")
if(NOT SYLVAXIS_ENGINE_HEADERS OR NOT EXISTS "${SYLVAXIS_ENGINE_HEADERS}/tiny_gltf.h")
  message(FATAL_ERROR "The engine needs SYLVAXIS_ENGINE_HEADERS: a folder with "
                      "nlohmann/ and tiny_gltf.h (scripts/build-engine.sh makes one)")
endif()

file(GLOB SYLVAXIS_ENGINE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/ending/*.cpp ${CMAKE_SOURCE_DIR}/src/numbers/*.cpp
     ${CMAKE_SOURCE_DIR}/src/params/*.cpp ${CMAKE_SOURCE_DIR}/src/scene/*.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/*.cpp ${CMAKE_SOURCE_DIR}/src/preview/*.cpp
     ${CMAKE_SOURCE_DIR}/src/growth/*.cpp ${CMAKE_SOURCE_DIR}/src/mesh/*.cpp
     ${CMAKE_SOURCE_DIR}/src/studio/*.cpp)

# C++ exceptions carry the grower's faults to their record and the mesh
# writer's errors to its end, as in the native build.
set(SYLVAXIS_ENGINE_EXCEPTIONS "SHELL:-s DISABLE_EXCEPTION_CATCHING=0")

add_executable(sylvaxis_engine ${SYLVAXIS_ENGINE_SOURCES})
set_target_properties(sylvaxis_engine PROPERTIES SUFFIX ".mjs")
target_include_directories(sylvaxis_engine PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_include_directories(sylvaxis_engine SYSTEM PRIVATE ${SYLVAXIS_ENGINE_HEADERS})
# No libpng and no SDL2 here: the platform's PNG writer and window say so.
target_compile_definitions(sylvaxis_engine PRIVATE SYLVAXIS_SOFTWARE_EXTENDED=1 SYLVAXIS_NO_PNG=1)
# tinygltf without images (src/studio/tinygltf_implementation.cpp).
target_compile_definitions(sylvaxis_engine PRIVATE TINYGLTF_NO_STB_IMAGE TINYGLTF_NO_STB_IMAGE_WRITE
                           TINYGLTF_NO_EXTERNAL_IMAGE)
# WebAssembly rounds to nearest, always: -frounding-math has nothing to keep
# here, and the software extended type rounds by itself anyway. The mesh
# writer's sizes narrowed to this target's 32-bit size_t stay below the 4 GiB
# that a .glb can hold, which the writer checks on the full sums.
target_compile_options(sylvaxis_engine PRIVATE ${SYLVAXIS_FLAGS} ${SYLVAXIS_ENGINE_EXCEPTIONS}
                       -Wno-unsupported-floating-point-opt -Wno-shorten-64-to-32)
# POV-Ray's colors.inc, where one is installed, goes into the engine's file
# system at the same path, so the mesh writer finds the colours that
# sylvaxis-mesh finds on this machine.
file(GLOB SYLVAXIS_ENGINE_COLOURS /usr/share/povray*/include/colors.inc
     /usr/local/share/povray*/include/colors.inc)
set(SYLVAXIS_ENGINE_EMBED "")
if(SYLVAXIS_ENGINE_COLOURS)
  list(GET SYLVAXIS_ENGINE_COLOURS -1 colours)
  set(SYLVAXIS_ENGINE_EMBED "SHELL:--embed-file ${colours}@${colours}")
  message(STATUS "Engine: the mesh colours from ${colours}")
endif()
target_link_options(sylvaxis_engine PRIVATE
  ${SYLVAXIS_ENGINE_EXCEPTIONS} ${SYLVAXIS_ENGINE_EMBED}
  "SHELL:-s MODULARIZE=1" "SHELL:-s EXPORT_ES6=1" "SHELL:-s EXPORT_NAME=SylvaxisEngine"
  "SHELL:-s ENVIRONMENT=web,worker" "SHELL:-s ALLOW_MEMORY_GROWTH=1"
  "SHELL:-s INVOKE_RUN=0" "SHELL:-s EXIT_RUNTIME=0"
  "SHELL:-s FILESYSTEM=1" "SHELL:-s EXPORTED_RUNTIME_METHODS=FS,MEMFS,callMain,UTF8ToString,stringToUTF8,lengthBytesUTF8"
  "SHELL:-s EXPORTED_FUNCTIONS=_main,_malloc,_free,_sylvaxis_grow,_sylvaxis_frame_rgba,_sylvaxis_counts,_sylvaxis_scene_name,_sylvaxis_key_of_line,_sylvaxis_reference_json,_sylvaxis_parameter_file,_sylvaxis_read_parameters,_sylvaxis_reading_json,_sylvaxis_version")
