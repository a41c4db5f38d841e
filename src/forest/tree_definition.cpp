/*
 * Derives what sets tree k apart from its forest purely from the definition and k, so the same
 * tree gets the same names and bytes wherever it is asked for. PrefixBeforeLastLine and FileStem
 * cut a forest's bytes and file value down to the parts that every tree shares. TreeParameterBytes
 * puts the tree's own values after that prefix, and CheckTreeNames tests the names that result.
 */
#include "forest/tree_definition.h"

#include <cstring>

#include "forest/forest_layout.h"

namespace sylvaxis::forest {

namespace {

constexpr char kEndOfFileMark = 26;
// A parameter line is read up to its 255th character.
constexpr size_t kParameterLineLength = 255;

constexpr const char* kClosingComment =
    "# The last line of a parameter file is never applied: this one keeps the lines above.";

std::string Suffix(long k) {
  return "_" + std::to_string(k);
}

}  // namespace

std::string PrefixBeforeLastLine(std::string_view bytes) {
  const size_t mark = bytes.find(kEndOfFileMark);
  const std::string_view content = bytes.substr(0, mark);
  // Where each line begins; a line end at the very end begins no line.
  size_t lastStart = 0;
  // For "a=1\r\nb=2\r\n" the first CR sets lastStart to 5; after the second, next is 10, the size,
  // so lastStart stays and "a=1\r\n" is kept.
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] != '\r') continue;
    size_t next = i + 1;
    if (next < content.size() && content[next] == '\n') ++next;
    if (next < content.size()) lastStart = next;
    i = next - 1;
  }
  return std::string(content.substr(0, lastStart));
}

std::string FileStem(std::string_view file) {
  const size_t slash = file.rfind('/');
  std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
  // The folders are cut off first, so a dot in a folder's name is not taken for the extension's:
  // "a.d/oak" gives "oak".
  const size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  return std::string(base);
}

int32_t TreeRandom(const TreeDefinition& definition, long k) {
  // The sum is unsigned because signed overflow is undefined: seed 2147483647 gives tree 2 the
  // value -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(definition.seed) +
                              static_cast<uint32_t>(k - 1));
}

std::string TreeName(const TreeDefinition& definition, long k) {
  return definition.baseName + Suffix(k);
}

std::string TreeSceneFile(const TreeDefinition& definition, long k) {
  return definition.stem + Suffix(k) + ".inc";
}

std::string TreeParameterFile(const TreeDefinition& definition, long k) {
  return definition.stem + Suffix(k) + ".ini";
}

std::string TreeMeshFile(const TreeDefinition& definition, long k, const std::string& format) {
  return definition.stem + Suffix(k) + (format == "inc" ? ".mesh2.inc" : "." + format);
}

std::string TreeParameterTail(int32_t random, std::string_view name, std::string_view file) {
  std::string tail = "random=" + std::to_string(random) + "\r\n";
  tail += "name=";
  tail += name;
  tail += "\r\nfile=";
  tail += file;
  tail += "\r\n";
  tail += kClosingComment;
  tail += "\r\n";
  return tail;
}

std::string TreeParameterBytes(const TreeDefinition& definition, long k) {
  // A prefix from PrefixBeforeLastLine is empty or ends with a line end, so "random=" begins a
  // line of its own.
  return definition.prefix + TreeParameterTail(TreeRandom(definition, k), TreeName(definition, k),
                                               TreeSceneFile(definition, k));
}

Refusal CheckTreeNames(const TreeDefinition& definition, long count) {
  // The longest names belong to the last tree.
  const std::string name = TreeName(definition, count);
  // The key counts towards the limit: "name=" takes 5 characters, which leaves 250 for the name
  // with its suffix.
  if (std::strlen("name=") + name.size() > kParameterLineLength) {
    return Refused("the name of tree " + std::to_string(count) + " (" + name +
                   ") makes its parameter line longer than 255 characters");
  }
  const std::string file = TreeSceneFile(definition, count);
  if (std::strlen("file=") + file.size() > kParameterLineLength) {
    return Refused("the file name of tree " + std::to_string(count) + " (" + file +
                   ") makes its parameter line longer than 255 characters");
  }
  // Only the stem needs this test, since the suffix and extension add plain characters. As
  // unsigned char, bytes of 128 and above are not negative and so pass the test against 32.
  for (unsigned char c : definition.stem) {
    if (c < 32 || c == 127 || c == '"' || c == '\\') {
      return Refused(
          "the file value's stem \"" + definition.stem +
          "\" holds a character that a POV-Ray #include cannot name (a quote, a backslash "
          "or a control character)");
    }
  }
  return std::nullopt;
}

}  // namespace sylvaxis::forest
