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
    // printf takes a format that starts with "-" for an option.
    if (c == '-' && format.empty()) {
      format += "\\055";
    } else if (c == '%') {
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

namespace {

// The words of one plan line. A text of printable bytes is one word in
// single quotes; any other (a newline, a control byte, a byte of 0x80 or
// above) is set at the start of the line into a variable of its own by
// printf from octal escapes, so the line stays one line of plain ASCII
// whatever the names hold.
struct PlanWords {
  std::string settings;  // "v1=$(printf '...@') && v1=${v1%@} && ..."
  int variables = 0;

  std::string Word(std::string_view text) {
    bool printable = true;
    for (unsigned char c : text) printable = printable && c >= 32 && c < 127;
    if (printable) return ShellQuoted(text);
    const std::string name = "v" + std::to_string(++variables);
    // The @ keeps a last newline from being cut by the command substitution.
    settings +=
        name + "=$(printf '" + PrintfFormat(text) + "@') && " + name + "=${" + name + "%@} && ";
    return "\"$" + name + "\"";
  }
};

}  // namespace

std::string FileOperand(const std::string& name) {
  return name.starts_with('-') ? "./" + name : name;
}

std::string PlanCommand(const PlanSettings& settings, long k) {
  const TreeDefinition& definition = settings.definition;
  PlanWords words;
  const std::string root = words.Word(WorkRoot(settings.out).string());
  const std::string work = words.Word(WorkFolder(settings.out, k).string());
  const std::string scene = words.Word(TreeSceneFile(definition, k));
  const std::string upScene = words.Word("../../" + TreeSceneFile(definition, k));
  const std::string upParameters = words.Word("../../" + TreeParameterFile(definition, k));
  const std::string grower = words.Word(settings.grower);
  const std::string mark = kWorkMarker;
  // The work folder is removed only when it is the forest's own: a folder,
  // not a link, that holds the mark, in a work root that is not a link.
  std::string command = "if [ -h " + root +
                        " ]; then printf '%s: %s is a link; it is left as it "
                        "stands\\n' " +
                        kProgramName + " " + root + " >&2; exit 1; fi";
  command += " && if [ -e " + work + " ] || [ -h " + work + " ]; then if [ -d " + work +
             " ] && [ ! -h " + work + " ] && [ -f " + work + "/" + mark + " ] && [ ! -h " + work +
             "/" + mark + " ]; then rm -rf -- " + work +
             "; else printf '%s: %s is not a work "
             "folder of this forest (it holds no " +
             mark + "); it is left as it stands\\n' " + kProgramName + " " + work +
             " >&2; exit 1; fi; fi";
  // Another line may remove the work root, left empty, just as this one
  // makes it: the work folder is made again after the root.
  command += " && { mkdir -- " + work + " 2>/dev/null || { mkdir -p -- " + root + " && mkdir -- " +
             work + "; }; } && : >" + work + "/" + mark + " && cd -- " + work;
  command +=
      " && printf '" + PrintfFormat(TreeParameterBytes(definition, k)) + "' >" + kTreeParameterFile;
  command += " && grower=${SYLVAXIS:-" + grower + "}";
  command += " && unset SYLVAXIS_SNAPSHOT && { SYLVAXIS_PREVIEW=none \"$grower\" ";
  command += std::string(kTreeParameterFile) + " </dev/null >" + kReportFile + " 2>" +
             kConsoleFile + " || failed sylvaxis; }";
  // Each file is synced before it is moved, and the output folder after, as
  // the built-in runner does; the parameter file goes last.
  std::string moves;
  std::string synced = " " + scene + " " + kTreeParameterFile;
  if (!settings.meshFormat.empty()) {
    const std::string meshName = TreeMeshFile(definition, k, settings.meshFormat);
    const std::string mesh = words.Word(meshName);
    command += " && mesher=${SYLVAXIS_MESH:-" + words.Word(settings.mesher) + "}";
    command += " && { \"$mesher\" ";
    for (const std::string& option : settings.meshOptions) command += words.Word(option) + " ";
    command += words.Word(FileOperand(TreeSceneFile(definition, k))) + " " +
               words.Word(FileOperand(meshName)) + " </dev/null >" + kReportFile + " 2>" +
               kConsoleFile + " || failed sylvaxis-mesh; }";
    if (settings.meshFormat == "obj") {
      const std::string mtlName = TreeMeshFile(definition, k, "mtl");
      const std::string mtl = words.Word(mtlName);
      synced += " " + mtl;
      moves += " && mv -f -- " + mtl + " " + words.Word("../../" + mtlName);
    }
    synced += " " + mesh;
    moves += " && mv -f -- " + mesh + " " + words.Word("../../" + meshName);
  }
  command += " && sync --" + synced + moves;
  command += " && mv -f -- " + scene + " " + upScene + " && sync -- ../..";
  command +=
      " && mv -f -- " + std::string(kTreeParameterFile) + " " + upParameters + " && sync -- ../..";
  command += " && rm -f -- " + std::string(kReportFile) + " " + kConsoleFile;
  if (!settings.keepParts) {
    command += " " + ShellQuoted(BranchPartFile) + " " + ShellQuoted(LeafPartFile) + " " + mark;
    command += " && cd .. && rmdir -- " + ShellQuoted(std::to_string(k));
    // The work root goes with its last work folder, as the runner leaves it.
    command += " && { rmdir -- " + root + " 2>/dev/null || :; }";
  }
  // A tree that fails says so on the line's standard error (where GNU
  // parallel shows it and Slurm keeps it, in the task's output file), with
  // its report and console, and leaves them in its work folder.
  const std::string failed =
      "failed() { status=$?; printf '%s: tree %s (%s) failed: %s ended with exit status %s; " +
      std::string("its work folder %s keeps what it wrote:\\n' ") + kProgramName + " " +
      std::to_string(k) + " " + scene + " \"$1\" \"$status\" " + work + " >&2; cat -- " +
      kReportFile + " " + kConsoleFile + " >&2; exit \"$status\"; } && ";
  // In a subshell: the line starts and ends in the folder it was run from,
  // so the whole plan runs with sh as well as line by line.
  return "(" + words.settings + failed + command + ")";
}

}  // namespace sylvaxis::forest
