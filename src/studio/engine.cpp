// The Studio's engine: the grower's run and the parameter reference for the
// page, over plain buffers and the engine's in-memory file system
// (studio/engine.js does the marshalling).
//
// A run is the library's (growth/tree_run.h), without the key waits and
// without a presentation: it reads the parameter file the page wrote into
// the file system, writes the part files and the scene there, and leaves
// the finished preview in its frame. Its faults end the engine's call as
// they end the program (the programs' own ending, whose exit the page's side
// catches): the engine's module instance serves one call, and the page takes
// a fresh one for the next. What a call leaves behind (the counts, the
// frame, the reading of a file) can still be asked for after such an end.
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ending/console.h"
#include "ending/file_errors.h"
#include "ending/program.h"
#include "ending/runtime_error.h"
#include "growth/tree_run.h"
#include "mesh/mesh_formats.h"
#include "mesh/mesh_options.h"
#include "numbers/extended.h"
#include "params/parameter_file.h"
#include "params/parameter_reference.h"
#include "params/tree_parameters.h"
#include "platform/png_file.h"
#include "preview/palette.h"
#include "program/program_ending.h"
#include "scene/part_files.h"

namespace sylvaxis {
namespace {

TreeRunOutcome outcome{};         // the latest run's
ParameterFileRead parameterRead;  // the latest reading of a parameter file
std::string answer;               // the latest text handed to the page
std::string refusal;              // why the latest parameter file was not written

// The three-view picture of a run, as SYLVAXIS_SNAPSHOT writes it, outside
// the run's folder so that no scene name is the same file.
constexpr const char* kThreeViewsFile = "/three-views.png";

// The page's progress callback, if it gave one.
EM_JS(void, ReportRecords, (double records), {
  if (Module["onRecords"]) Module["onRecords"](records);
});

// The program's console, standard error, which the page reads.
Console& ProgramConsole() {
  static Console console;
  return console;
}

// A request for the parameter file at `path`, its console lines on the
// program's console.
TreeRunRequest RequestFor(const char* path) {
  TreeRunRequest request;
  request.parameterPath = path;
  request.console = [](std::string_view line) { ConsoleLine(ProgramConsole(), line); };
  return request;
}

void AddJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AddJsonNumber(std::string& out, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  out += text;
}

// "Error: name holds the control byte 13 (CR); a value is one line of the
// parameter file": a value the file cannot hold, in the checks' form, so the
// page shows it beside the value's field.
std::string RefusalOfValue(std::string_view key, unsigned char byte) {
  const char* what = byte == '\r'   ? " (CR)"
                     : byte == '\n' ? " (LF)"
                     : byte == '\t' ? " (TAB)"
                     : byte == 26   ? " (Ctrl-Z)"
                                    : "";
  return "Error: " + std::string(key) + " holds the control byte " + std::to_string(byte) + what +
         "; a value is one line of the parameter file";
}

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

}  // namespace
}  // namespace sylvaxis

using namespace sylvaxis;

extern "C" {

// "Sylvaxis V1.0 / sylvaxis 1.0, extended arithmetic: ..."
EMSCRIPTEN_KEEPALIVE const char* sylvaxis_version() {
  answer = std::string(kProgramTitle) + " / sylvaxis " + kVersion +
           ", extended arithmetic: " + kExtendedArithmetic;
  return answer.c_str();
}

// Grows the tree of the parameter file at `path`, as `sylvaxis path` does
// with its keys already pressed and no preview shown: the console and the
// files are the program's. Calls the page's onRecords after every
// `progressEvery` records. Returns 0; every other end is the program's exit.
EMSCRIPTEN_KEEPALIVE int sylvaxis_grow(const char* path, int progressEvery) {
  // One thread; the picture drawn, which the engine hands over itself
  // (sylvaxis_frame_rgba) besides writing it as the snapshot.
  TreeRunRequest request = RequestFor(path);
  request.threads = 1;
  request.drawViews = true;
  request.progressEvery = progressEvery;
  request.progress = [](long long records) {
    ReportRecords(static_cast<double>(records));
    return true;
  };
  outcome = RunTree(request);
  if (outcome.fault.code == kExitComplete) {
    const Palette palette8 = Palette8(BuildPalette());
    if (auto fault = WriteIndexedPng(kThreeViewsFile, outcome.frame.pixels, kScreenWidth,
                                     kScreenHeight, palette8)) {
      outcome.fault = RuntimeFault(RuntimeErrorCodeFor(fault->operation, fault->error),
                                   place::kSnapshot, FaultCause{kThreeViewsFile, fault->error});
    }
  }
  if (outcome.fault.code != kExitComplete) ExitWithFault(ProgramConsole(), outcome.fault);
  return kExitComplete;
}

// The scene file's name as the parameters give it ("" for the standard
// output).
EMSCRIPTEN_KEEPALIVE const char* sylvaxis_scene_name() {
  return outcome.sceneName.c_str();
}

// The records appended so far: 0 branch, 1 leaf.
EMSCRIPTEN_KEEPALIVE double sylvaxis_counts(int which) {
  const RecordCounts counts = outcome.counts;
  return static_cast<double>(which == 0 ? counts.branches : counts.leaves);
}

// The preview's frame buffer as 320 x 200 RGBA pixels through the palette
// the snapshot is written with.
EMSCRIPTEN_KEEPALIVE const uint8_t* sylvaxis_frame_rgba() {
  static uint8_t rgba[kScreenWidth * kScreenHeight * 4];
  const Palette palette8 = Palette8(BuildPalette());
  const FrameBuffer& frame = outcome.frame;
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
    const int colour = frame.pixels[i];
    for (int k = 0; k < 3; ++k) rgba[4 * i + k] = palette8[static_cast<size_t>(3 * colour + k)];
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

// The options of sylvaxis-mesh as JSON, a row of its table each
// (mesh/mesh_options.h): name, kind, default, min and max (null for none),
// minIsExclusive, choices, formats, meaning; and the formats themselves.
EMSCRIPTEN_KEEPALIVE const char* sylvaxis_mesh_options_json() {
  const auto words = [](std::string_view list) {
    std::string out = "[";
    while (!list.empty()) {
      const size_t blank = list.find(' ');
      if (out.size() > 1) out += ',';
      AddJsonString(out, list.substr(0, blank));
      list.remove_prefix(blank == std::string_view::npos ? list.size() : blank + 1);
    }
    return out + "]";
  };
  const auto limit = [](double value) {
    std::string out;
    if (std::isinf(value)) return std::string("null");
    AddJsonNumber(out, value);
    return out;
  };
  answer = "{\"formats\":[";
  for (const mesh::MeshFormat& row : mesh::kMeshFormats) {
    if (answer.back() != '[') answer += ',';
    AddJsonString(answer, row.extension);
  }
  answer += "],\"options\":[";
  for (const mesh::MeshOptionInfo& row : mesh::kMeshOptions) {
    if (answer.back() != '[') answer += ',';
    const bool limited =
        row.kind == mesh::MeshOptionKind::kWhole || row.kind == mesh::MeshOptionKind::kReal;
    answer += "{\"name\":";
    AddJsonString(answer, row.name);
    answer += ",\"kind\":";
    AddJsonString(answer, mesh::MeshOptionKindName(row.kind));
    answer += ",\"default\":";
    AddJsonString(answer, row.defaultText);
    answer += ",\"min\":" + (limited ? limit(row.min) : "null");
    answer += ",\"max\":" + (limited ? limit(row.max) : "null");
    answer += std::string(",\"minIsExclusive\":") + (row.minIsExclusive ? "true" : "false");
    answer += ",\"choices\":" + words(row.choices);
    answer += ",\"formats\":" + words(row.formats);
    answer += ",\"meaning\":";
    AddJsonString(answer, row.meaning);
    answer += '}';
  }
  answer += "]}";
  return answer.c_str();
}

// The parameter a refusal's line is about: the first of its words that is a
// key ("Error: startlength must be greater than stoplength"), or nullptr.
EMSCRIPTEN_KEEPALIVE const char* sylvaxis_key_of_line(const char* line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    if (const ParameterInfo* info = FindParameter(rest.substr(0, blank))) return info->key.data();
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return nullptr;
}

// Every parameter as JSON: key, kind, default, meaning, limits, min, max,
// step, in the file's order.
EMSCRIPTEN_KEEPALIVE const char* sylvaxis_reference_json() {
  answer = "[";
  for (const ParameterInfo& info : ParameterReference()) {
    if (answer.size() > 1) answer += ',';
    answer += "{\"key\":";
    AddJsonString(answer, info.key);
    answer += ",\"kind\":";
    AddJsonString(answer, KindName(info.kind));
    answer += ",\"default\":";
    AddJsonString(answer, info.defaultText);
    answer += ",\"meaning\":";
    AddJsonString(answer, info.meaning);
    answer += ",\"limits\":";
    AddJsonString(answer, info.limits);
    answer += ",\"min\":";
    AddJsonNumber(answer, info.sliderMin);
    answer += ",\"max\":";
    AddJsonNumber(answer, info.sliderMax);
    answer += ",\"step\":";
    AddJsonNumber(answer, info.sliderStep);
    answer += '}';
  }
  answer += ']';
  return answer.c_str();
}

// The canonical parameter file of `count` value texts (texts[i] of length
// lengths[i], in the reference's order); its length goes to *length. A
// value that cannot stand on its one line gives no file: nullptr, with that
// value's index in *length and the refusal's line for the page in
// sylvaxis_refusal().
EMSCRIPTEN_KEEPALIVE const char* sylvaxis_parameter_file(const char* const* texts,
                                                         const int* lengths, int count,
                                                         int* length) {
  std::vector<std::string> values;
  for (int i = 0; i < count; ++i) values.emplace_back(texts[i], static_cast<size_t>(lengths[i]));
  std::optional<std::string> text = ParameterFileText(values);
  if (!text) {
    const size_t at = *ValueOffItsLine(values);
    refusal = RefusalOfValue(ParameterReference()[at].key, *ControlByteOf(values[at]));
    *length = static_cast<int>(at);
    return nullptr;
  }
  answer = std::move(*text);
  *length = static_cast<int>(answer.size());
  return answer.data();
}

// The line that says why the latest parameter file was not written.
EMSCRIPTEN_KEEPALIVE const char* sylvaxis_refusal() {
  return refusal.c_str();
}

// Reads the parameter file at `path` as a run does, with its warnings and
// refusals. Returns 0; a refusal is the program's exit.
EMSCRIPTEN_KEEPALIVE int sylvaxis_read_parameters(const char* path) {
  parameterRead = ReadTreeParameters(RequestFor(path));
  if (parameterRead.fault.code != kExitComplete)
    ExitWithFault(ProgramConsole(), parameterRead.fault);
  return kExitComplete;
}

// What the latest reading found, as JSON: the value text of every key (the
// default's where the file gave none), the line ends ("crlf", "lf" or
// "none") and whether the last line is a parameter, never applied.
EMSCRIPTEN_KEEPALIVE const char* sylvaxis_reading_json() {
  answer = "{\"values\":{";
  const auto keys = ParameterReference();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) answer += ',';
    AddJsonString(answer, keys[i].key);
    answer += ':';
    AddJsonString(answer, parameterRead.reading.valueTexts[i]);
  }
  answer += "},\"lineEnds\":";
  AddJsonString(answer, parameterRead.reading.sawLineEnd        ? "crlf"
                        : parameterRead.reading.sawLoneLineFeed ? "lf"
                                                                : "none");
  answer += ",\"lastLineIsParameter\":";
  answer += parameterRead.reading.lastLine.empty() ? "false" : "true";
  answer += '}';
  return answer.c_str();
}

}  // extern "C"
