// The library's reference calls: the parameter table, the parameter file of
// every default, sylvaxis-mesh's formats and options, and the small answers a
// front end needs to show a parameter file (the key a refusal's line is
// about). Each answer is made once from the constant tables and kept for the
// life of the library: no call holds state of a run, so any thread may ask.
#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "mesh/mesh_formats.h"
#include "mesh/mesh_options.h"
#include "params/parameter_reference.h"
#include "sylvaxis.h"

namespace sylvaxis {
namespace {

using Json = nlohmann::ordered_json;

const char* KindName(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::kText:
      return "text";
    case ParameterKind::kReal:
      return "real";
    case ParameterKind::kInteger:
      return "integer";
  }
  return "text";
}

// The tables hold ASCII and UTF-8 alone; a byte that is neither would still
// give JSON, not an exception.
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json Words(std::string_view list) {
  Json words = Json::array();
  while (!list.empty()) {
    const size_t blank = list.find(' ');
    words.push_back(std::string(list.substr(0, blank)));
    list.remove_prefix(blank == std::string_view::npos ? list.size() : blank + 1);
  }
  return words;
}

// A limit of the option table; none (infinite) is null.
Json Limit(double value) {
  return std::isinf(value) ? Json(nullptr) : Json(value);
}

std::string ParametersJson() {
  Json keys = Json::array();
  for (const ParameterInfo& info : ParameterReference()) {
    keys.push_back({{"key", info.key},
                    {"kind", KindName(info.kind)},
                    {"default", info.defaultText},
                    {"meaning", info.meaning},
                    {"limits", info.limits},
                    {"min", info.sliderMin},
                    {"max", info.sliderMax},
                    {"step", info.sliderStep}});
  }
  return Dump(keys);
}

std::string MeshOptionsJson() {
  Json formats = Json::array();
  for (const mesh::MeshFormat& row : mesh::kMeshFormats) formats.push_back(row.extension);
  Json options = Json::array();
  for (const mesh::MeshOptionInfo& row : mesh::kMeshOptions) {
    const bool limited =
        row.kind == mesh::MeshOptionKind::kWhole || row.kind == mesh::MeshOptionKind::kReal;
    options.push_back({{"name", row.name},
                       {"kind", mesh::MeshOptionKindName(row.kind)},
                       {"default", row.defaultText},
                       {"min", limited ? Limit(row.min) : Json(nullptr)},
                       {"max", limited ? Limit(row.max) : Json(nullptr)},
                       {"minIsExclusive", row.minIsExclusive},
                       {"choices", Words(row.choices)},
                       {"formats", Words(row.formats)},
                       {"meaning", row.meaning}});
  }
  return Dump({{"formats", formats}, {"options", options}});
}

}  // namespace
}  // namespace sylvaxis

extern "C" {

SYLVAXIS_API const char* sylvaxis_parameters_json(void) {
  static const std::string answer = sylvaxis::ParametersJson();
  return answer.c_str();
}

SYLVAXIS_API const char* sylvaxis_default_parameter_file(size_t* length) {
  static const std::string answer = sylvaxis::DefaultParameterFileText();
  if (length) *length = answer.size();
  return answer.c_str();
}

SYLVAXIS_API const char* sylvaxis_mesh_options_json(void) {
  static const std::string answer = sylvaxis::MeshOptionsJson();
  return answer.c_str();
}

SYLVAXIS_API const char* sylvaxis_parameter_of_line(const char* line) {
  if (!line) return nullptr;
  std::string_view rest = line;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    if (const sylvaxis::ParameterInfo* info = sylvaxis::FindParameter(rest.substr(0, blank))) {
      return info->key.data();
    }
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return nullptr;
}

}  // extern "C"
