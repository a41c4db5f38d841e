// The parameter file as a front end shows and edits it: the canonical file
// of a set of value texts, with the refusal of a value that cannot stand on
// its line, and a file read as a grow reads it, with what it held.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_result.h"
#include "ending/exit_codes.h"
#include "growth/tree_run.h"
#include "params/parameter_reference.h"

namespace sylvaxis::api {
namespace {

constexpr const char* kProgram = "sylvaxis";
constexpr const char* kWrittenName = "params.ini";

// "Error: name holds the control byte 13 (CR); a value is one line of the
// parameter file": in the checks' form, so that a front end shows it beside
// the value's field as it shows a check's refusal.
std::string RefusalOfValue(std::string_view key, unsigned char byte) {
  const char* what = byte == '\r'   ? " (CR)"
                     : byte == '\n' ? " (LF)"
                     : byte == '\t' ? " (TAB)"
                     : byte == 26   ? " (Ctrl-Z)"
                                    : "";
  return "Error: " + std::string(key) + " holds the control byte " + std::to_string(byte) + what +
         "; a value is one line of the parameter file";
}

sylvaxis_status WriteParameters(const char* const* texts, const size_t* lengths, size_t count,
                                sylvaxis_result& result) {
  if (count > 0 && (texts == nullptr || lengths == nullptr)) return SYLVAXIS_INVALID_ARGUMENT;
  if (count > ParameterReference().size()) return SYLVAXIS_INVALID_ARGUMENT;
  std::vector<std::string> values;
  for (size_t i = 0; i < count; ++i) {
    if (texts[i] == nullptr && lengths[i] > 0) return SYLVAXIS_INVALID_ARGUMENT;
    values.emplace_back(texts[i] != nullptr ? texts[i] : "", lengths[i]);
  }
  std::optional<std::string> text = ParameterFileText(values);
  if (!text) {
    const size_t at = *ValueOffItsLine(values);
    const std::string_view key = ParameterReference()[at].key;
    result.exitCode = kExitMessage;
    result.report = RefusalOfValue(key, *ControlByteOf(values[at])) + "\n";
    result.facts["refusedKey"] = std::string(key);
  } else {
    result.names.emplace_back(kWrittenName);
    result.files.emplace_back(text->begin(), text->end());
  }
  FinishResult(result);
  return result.status;
}

// Bytes as JSON text of one character per byte (Latin-1), so that a value
// beyond ASCII comes back byte for byte.
std::string Latin1(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

sylvaxis_status ReadParameters(const sylvaxis_grow_options& o, sylvaxis_result& result) {
  if (o.parameter_path == nullptr && o.parameter_bytes == nullptr && o.parameter_length != 0) {
    return SYLVAXIS_INVALID_ARGUMENT;
  }
  const CallConsole console{&result, o.console, o.user};
  TreeRunRequest request;
  TakeParameterFile(o, request);
  request.console = console;
  const ParameterFileRead read = ReadTreeParameters(request);
  result.exitCode = read.fault.code;
  if (read.fault.code != kExitComplete) ReportFault(read.fault, result, console);
  nlohmann::json values = nlohmann::json::object();
  const auto keys = ParameterReference();
  for (size_t i = 0; i < keys.size(); ++i) {
    values[std::string(keys[i].key)] = Latin1(read.reading.valueTexts[i]);
  }
  const ParameterFileReading& reading = read.reading;
  result.facts["reading"] = {{"values", std::move(values)},
                             {"lineEnds", reading.sawLineEnd        ? "crlf"
                                          : reading.sawLoneLineFeed ? "lf"
                                                                    : "none"},
                             {"lastLineIsParameter", !reading.lastLine.empty()}};
  FinishResult(result);
  return result.status;
}

}  // namespace
}  // namespace sylvaxis::api

extern "C" {

SYLVAXIS_API sylvaxis_status sylvaxis_read_parameters(const sylvaxis_grow_options* options,
                                                      sylvaxis_result** result) {
  if (options == nullptr || !SYLVAXIS_OPTIONS_GIVE(sylvaxis_grow_options, options, user)) {
    if (result != nullptr) *result = nullptr;
    return SYLVAXIS_INVALID_ARGUMENT;
  }
  return sylvaxis::api::Guarded(sylvaxis::api::kProgram, result, [&](sylvaxis_result& made) {
    return sylvaxis::api::ReadParameters(*options, made);
  });
}

SYLVAXIS_API sylvaxis_status sylvaxis_write_parameters(const char* const* texts,
                                                       const size_t* lengths, size_t count,
                                                       sylvaxis_result** result) {
  return sylvaxis::api::Guarded(sylvaxis::api::kProgram, result, [&](sylvaxis_result& made) {
    return sylvaxis::api::WriteParameters(texts, lengths, count, made);
  });
}

}  // extern "C"
