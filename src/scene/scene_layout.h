// The lines of a scene file besides its records, for the writer that
// assembles it and for the tools that read it back or write its kind of file
// again (the mesh2 include). Every line ends in CR LF.
//
//   // Created with <title> - 3d Tree Generator. <credit>     the generator line
//   #declare <name>Branches =
//   union {
//   <branch records>
//   <branchtexture>
//   }
//   #declare <name>Leaves =
//   union {
//   <leaf records>
//   <leaftexture>
//   }
//   #declare <name>=                                         the tail: six lines
//   union {
//    object { <name>Branches }
//    object { <name>Leaves }
//   }
//   // End of Tree File
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace sylvaxis {

// The generator line: the opening, the program's title, kGeneratorTitleEnd
// and the credit. Every scene of ours starts with kOurGeneratorLineStart,
// whatever the version in the title.
inline constexpr std::string_view kGeneratorLineOpening = "// Created with ";
inline constexpr std::string_view kGeneratorTitleEnd = " - 3d Tree Generator. ";
inline constexpr std::string_view kOurGeneratorLineStart = "// Created with Sylvaxis";

// "#declare " and the tree's name, then what the line declares.
inline constexpr std::string_view kDeclarationOpening = "#declare ";
inline constexpr std::string_view kBranchesDeclared = "Branches =";
inline constexpr std::string_view kLeavesDeclared = "Leaves =";
inline constexpr std::string_view kTreeDeclared = "= ";

// Each part's records stand inside a union, after its opening line and
// before the texture line and the closing brace.
inline constexpr std::string_view kUnionOpening = "union {";
inline constexpr std::string_view kUnionClosing = "}";

// The first word of each kind of record: a branch's cone, the built-in
// leaf's sphere, a named leaf's object.
inline constexpr std::string_view kBranchRecordWord = "cone";
inline constexpr std::string_view kBuiltInLeafWord = "sphere";
inline constexpr std::string_view kNamedLeafWord = "object";

// The scene file's last line: a scene that ends with it is complete.
inline constexpr const char* kSceneClosingLine = "// End of Tree File";

// "#declare <name><what>", where `what` is one of the declared words above.
inline std::string DeclarationLine(std::string_view name, std::string_view what) {
  std::string line(kDeclarationOpening);
  line += name;
  line += what;
  return line;
}

// The six lines that end the scene of the tree `name`, the closing line last.
inline std::array<std::string, 6> SceneTailLines(std::string_view name) {
  return {DeclarationLine(name, kTreeDeclared),
          std::string(kUnionOpening),
          " object { " + std::string(name) + "Branches }",
          " object { " + std::string(name) + "Leaves }",
          std::string(kUnionClosing),
          kSceneClosingLine};
}

}  // namespace sylvaxis
