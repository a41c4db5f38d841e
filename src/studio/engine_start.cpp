// What the engine's runtime needs before its first call. Emscripten starts
// with a umask of 0777, under which every file a call creates (0666 & ~umask)
// would have no permission at all and could not be read back into its
// result; a process on the command line starts with 022.
#include <sys/stat.h>

namespace {

const bool kUmaskSet = (umask(022), true);

}  // namespace
