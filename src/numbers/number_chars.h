// Numbers as text for the scene reader and the mesh formats: std::from_chars
// for doubles and the shortest std::to_chars for floats, where the standard
// library has them, and otherwise a form of their own over the C library giving the same
// results, character for character (the WebAssembly build's C++ library has
// neither). Both forms are always compiled, so the tests hold one against
// the other.
#pragma once

#include <charconv>

namespace sylvaxis {

// As std::from_chars(first, last, value, std::chars_format::general).
std::from_chars_result ReadDouble(const char* first, const char* last, double& value);

// As std::to_chars(first, last, value): the shortest text that reads back
// as value, fixed or scientific, whichever is shorter.
std::to_chars_result WriteShortestFloat(char* first, char* last, float value);

// The forms of their own, whatever the library has.
std::from_chars_result PortableReadDouble(const char* first, const char* last, double& value);
std::to_chars_result PortableWriteShortestFloat(char* first, char* last, float value);

}  // namespace sylvaxis
