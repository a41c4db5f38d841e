/*
 * Turns a planned forest into the text record kept in its folder and reads that record back.
 * Writing and parsing mirror each other: a record is accepted only if writing out what was parsed
 * gives the same bytes. Both entry points fetch the file through ReadRecord and then parse it, so
 * a file that is not such a record is refused, neither overwritten nor used. Changing the field
 * order or spelling on one side therefore needs the same change on the other.
 */
#include "forest/planned_forest.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "ending/durable_files.h"
#include "forest/forest_layout.h"
#include "mesh/mesh_formats.h"

namespace sylvaxis::forest {

namespace {

namespace fs = std::filesystem;

// Serves as the signature too: the parser demands these exact bytes, so rewording them makes
// records already on disk refused.
constexpr std::string_view kFirstLine =
    "# sylvaxis-forest: the forest planned for this folder; --assemble checks every tree "
    "against it.\r\n";

// Reads "key=value\r\n" at `at`; the value holds no CR (no parameter value
// can: the reader ends a line there).
bool Field(std::string_view bytes, size_t& at, std::string_view key, std::string_view& value) {
  // The key is compared first, which keeps the second substr within the text. Requiring "=" right
  // after it stops "mesh" from matching a "meshoption=" line.
  if (bytes.substr(at, key.size()) != key || bytes.substr(at + key.size(), 1) != "=") {
    return false;
  }
  const size_t start = at + key.size() + 1;
  const size_t end = bytes.find("\r\n", start);
  if (end == std::string_view::npos) return false;
  value = bytes.substr(start, end - start);
  // Moves only on success, so a failed call leaves the position for trying another key.
  at = end + 2;
  return true;
}

// from_chars stops at the first character it cannot use, so "12x" fails on the end check. "007"
// passes as 7 and is refused later, when the rewritten text says "7".
template <typename Number>
bool Whole(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

std::string PlannedForestText(const PlannedForest& planned) {
  const TreeDefinition& definition = planned.definition;
  std::string text(kFirstLine);
  text += "trees=" + std::to_string(planned.count) + "\r\n";
  text += "seed=" + std::to_string(definition.seed) + "\r\n";
  text += "name=" + definition.baseName + "\r\n";
  text += "stem=" + definition.stem + "\r\n";
  text += "mesh=" + planned.meshFormat + "\r\n";
  for (const std::string& option : planned.meshOptions) text += "meshoption=" + option + "\r\n";
  // The prefix goes last and unescaped after its byte count, so it may itself hold line ends.
  text += "parameters=" + std::to_string(definition.prefix.size()) + "\r\n";
  return text + definition.prefix;
}

bool ParsePlannedForest(const std::string& bytes, PlannedForest& planned) {
  const std::string_view text = bytes;
  if (!text.starts_with(kFirstLine)) return false;
  size_t at = kFirstLine.size();
  std::string_view trees, seed, name, stem, mesh, length;
  if (!Field(text, at, "trees", trees) || !Field(text, at, "seed", seed) ||
      !Field(text, at, "name", name) || !Field(text, at, "stem", stem) ||
      !Field(text, at, "mesh", mesh)) {
    return false;
  }
  PlannedForest found;
  // Takes zero or more options in their order; the first line with another key ends the loop and
  // is read next as "parameters".
  for (std::string_view option; Field(text, at, "meshoption", option);) {
    found.meshOptions.emplace_back(option);
  }
  if (!Field(text, at, "parameters", length)) return false;
  size_t size = 0;
  // The declared length must equal the bytes left: with "parameters=120" and 119 bytes remaining,
  // the record is refused as cut short.
  if (!Whole(trees, found.count) || found.count < 1 || found.count > kMaxTrees ||
      !Whole(seed, found.definition.seed) || !Whole(length, size) || size != text.size() - at ||
      (!mesh.empty() && mesh::FindMeshFormat(mesh, true) == nullptr)) {
    return false;
  }
  found.definition.baseName = name;
  found.definition.stem = stem;
  found.meshFormat = mesh;
  found.definition.prefix = text.substr(at);
  // Only the text this program writes is taken: no other spelling of a
  // number, nothing before or after.
  if (PlannedForestText(found) != bytes) return false;
  // Reached only after every check, so a refused record leaves the caller's plan untouched.
  planned = std::move(found);
  return true;
}

namespace {

std::string NotOurs(const fs::path& path) {
  return path.string() + " is not the record of a forest that " + kProgramName +
         " planned; it is left as it stands";
}

// What stands at OUT/forest.plan: `present` tells whether anything does,
// and `bytes` holds a regular file's bytes. Refused for what is not a
// regular file (a link, a folder); the system's error of reading it.
Refusal ReadRecord(const fs::path& path, bool& present, std::string& bytes) {
  struct stat seen;
  // lstat does not follow a link, so a link is seen as itself and refused below.
  present = lstat(path.c_str(), &seen) == 0;
  if (!present) {
    // Only ENOENT counts as absence, which is no error here; the callers decide what it means.
    if (errno == ENOENT) return std::nullopt;
    return SystemFault(errno);
  }
  if (!S_ISREG(seen.st_mode)) return Refused(NotOurs(path));
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return SystemFault(errno != 0 ? errno : EIO);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return SystemFault(EIO);
  return std::nullopt;
}

}  // namespace

Refusal WritePlannedForest(const fs::path& out, const PlannedForest& planned) {
  const fs::path path = out / kPlannedForestFile;
  bool present = false;
  std::string bytes;
  PlannedForest old;
  Refusal read = ReadRecord(path, present, bytes);
  // A valid record of a different plan passes and is replaced below; only its validity matters,
  // not its contents.
  if (!read && present && !ParsePlannedForest(bytes, old)) read = Refused(NotOurs(path));
  if (read) return Refused(LineOf(*read, "cannot read " + path.string()));
  const std::string text = PlannedForestText(planned);
  // An unchanged plan leaves the file unwritten.
  if (present && bytes == text) return std::nullopt;
  const int error = WriteFileDurably(path.string(), text);
  if (error != 0) return Refused("cannot write " + path.string() + ": " + std::strerror(error));
  return std::nullopt;
}

Refusal ReadPlannedForest(const fs::path& out, PlannedForest& planned) {
  std::error_code error;
  if (!fs::is_directory(out, error)) return Refused("there is no folder " + out.string());
  const fs::path path = out / kPlannedForestFile;
  bool present = false;
  std::string bytes;
  Refusal read = ReadRecord(path, present, bytes);
  // A failed lstat also leaves `present` false, so the refusal is tested first; otherwise a
  // permission error would be reported as a missing record.
  if (!read && !present) {
    return Refused(out.string() + " holds no " + kPlannedForestFile +
                   ", which says how many trees the forest has and what they are grown from: "
                   "the --plan command of the forest (with --missing, to print only the "
                   "commands of trees that are missing) or a forest grown there writes it");
  }
  if (!read && !ParsePlannedForest(bytes, planned)) read = Refused(NotOurs(path));
  if (read) return Refused(LineOf(*read, "cannot read " + path.string()));
  return std::nullopt;
}

}  // namespace sylvaxis::forest
