// tinygltf's implementation, which the native build takes from Debian's
// libtinygltf and the engine compiles from the same header. The mesh writer
// never reads or writes images, so the engine is built without stb_image
// (engine.cmake says so to every file that includes tinygltf).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
