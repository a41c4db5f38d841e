// The whole of a file the user names for a mesh (colours, images), read at
// once.
#pragma once

#include <optional>
#include <string>

namespace sylvaxis::mesh {

// Reads the regular file at path into text; returns why it could not (an
// errno's text, or "not a regular file"). A FIFO is opened without waiting
// for a writer, so that it is refused at once, and a device such as
// /dev/zero, which would never end, is refused too.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& text);

}  // namespace sylvaxis::mesh
