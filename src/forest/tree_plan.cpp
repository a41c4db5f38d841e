#include "forest/tree_plan.h"

#include <cstdio>

#include "forest/forest_layout.h"
#include "scene/part_files.h"

namespace sylvaxis::forest {

std::string ShellQuoted(std::string_view text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

std::string PrintfFormat(std::string_view bytes) {
  std::string format;
  for (unsigned char c : bytes) {
    if (c == '%') {
      format += "%%";
    } else if (c == '\\') {
      format += "\\\\";
    } else if (c >= 32 && c < 127 && c != '\'') {
      format += static_cast<char>(c);
    } else if (c == '\r') {
      format += "\\r";
    } else if (c == '\n') {
      format += "\\n";
    } else {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      format += octal;
    }
  }
  return format;
}

std::string PlanCommand(const PlanSettings& settings, long k) {
  const TreeDefinition& definition = settings.definition;
  const std::string work = ShellQuoted((WorkFolder(settings.out, k)).string());
  const std::string scene = TreeSceneFile(definition, k);
  const std::string up = "../../";
  std::string command = "rm -rf " + work + " && mkdir -p " + work + " && cd " + work;
  command +=
      " && printf '" + PrintfFormat(TreeParameterBytes(definition, k)) + "' >" + kTreeParameterFile;
  command += " && grower=${SYLVAXIS:-" + ShellQuoted(settings.grower) + "}";
  command += " && unset SYLVAXIS_SNAPSHOT && SYLVAXIS_PREVIEW=none \"$grower\" ";
  command += std::string(kTreeParameterFile) + " </dev/null >" + kReportFile + " 2>" + kConsoleFile;
  if (!settings.meshFormat.empty()) {
    const std::string mesh = ShellQuoted(TreeMeshFile(definition, k, settings.meshFormat));
    command += " && mesher=${SYLVAXIS_MESH:-" + ShellQuoted(settings.mesher) + "}";
    command += " && \"$mesher\" " + ShellQuoted(scene) + " " + mesh + " </dev/null >" +
               kReportFile + " 2>" + kConsoleFile;
    command += " && mv -f " + mesh + " " +
               ShellQuoted(up + TreeMeshFile(definition, k, settings.meshFormat));
  }
  command += " && mv -f " + ShellQuoted(scene) + " " + ShellQuoted(up + scene);
  command += " && mv -f " + std::string(kTreeParameterFile) + " " +
             ShellQuoted(up + TreeParameterFile(definition, k));
  command += " && rm -f " + std::string(kReportFile) + " " + kConsoleFile;
  if (!settings.keepParts) {
    command += " " + ShellQuoted(BranchPartFile) + " " + ShellQuoted(LeafPartFile);
    command += " && cd .. && rmdir " + ShellQuoted(std::to_string(k));
  }
  return command;
}

}  // namespace sylvaxis::forest
