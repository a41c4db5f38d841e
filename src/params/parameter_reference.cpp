/*
 * Looks up entries in the shared table of keys and writes a parameter file's text from it. Value
 * texts are first searched for control bytes; only when none is found are the lines built, in
 * table order.
 */
#include "params/parameter_reference.h"

namespace sylvaxis {

namespace {

// The reader ends a line at CR; with LF alone the whole text would read as one line.
void AddLine(std::string& text, std::string_view line) {
  text += line;
  text += "\r\n";
}

}  // namespace

std::span<const ParameterInfo> ParameterReference() {
  return kParameterReference;
}

const ParameterInfo* FindParameter(std::string_view key) {
  for (const ParameterInfo& info : kParameterReference) {
    // Points into the constant table, so it stays valid for the whole run.
    if (info.key == key) return &info;
  }
  return nullptr;
}

std::optional<unsigned char> ControlByteOf(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // byte.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return byte;
  }
  return std::nullopt;
}

std::optional<size_t> ValueOffItsLine(std::span<const std::string> valueTexts) {
  for (size_t i = 0; i < valueTexts.size() && i < kParameterReference.size(); ++i) {
    // Tests presence, not value, so a zero byte counts too.
    if (ControlByteOf(valueTexts[i])) return i;
  }
  return std::nullopt;
}

std::optional<std::string> ParameterFileText(std::span<const std::string> valueTexts) {
  if (ValueOffItsLine(valueTexts)) return std::nullopt;
  std::string text;
  AddLine(text, "# Sylvaxis parameter file: one key=value per line, every key shown.");
  AddLine(text, "# Nothing is trimmed: a blank next to \"=\" or after a value belongs to it.");
  for (size_t i = 0; i < kParameterReference.size(); ++i) {
    const ParameterInfo& info = kParameterReference[i];
    AddLine(text, "");
    AddLine(text, "# " + std::string(info.key) + ": " + std::string(info.meaning) + ".");
    const std::string_view value =
        i < valueTexts.size() ? std::string_view(valueTexts[i]) : info.defaultText;
    AddLine(text, std::string(info.key) + "=" + std::string(value));
  }
  AddLine(text, "");
  AddLine(text, "# The last line of a file is never applied: keep this comment last.");
  return text;
}

std::string DefaultParameterFileText() {
  // No texts means nothing to refuse, so the optional holds a value.
  return *ParameterFileText({});
}

}  // namespace sylvaxis
