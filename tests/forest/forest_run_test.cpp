// sylvaxis-forest run from outside: its trees are what sylvaxis writes alone,
// refused inputs are refused before any tree starts, failing trees are named
// while the others grow, Ctrl-C leaves only complete trees, and a second run
// grows only what is missing.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "faults/program_runner.h"
#include "support/test_support.h"

namespace sylvaxis::forest {
namespace {

namespace fs = std::filesystem;
using testing::Ended;
using testing::Exists;
using testing::Launch;
using testing::Program;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

// The stand-in mesher's .glb: a header and one JSON chunk of an empty model,
// which forest.glb takes in as a tree without parts.
const std::string kSmallGlb("glTF\2\0\0\0\60\0\0\0\34\0\0\0JSON{\"asset\":{\"version\":\"2.0\"}} ",
                            48);

// A small tree: a short trunk, so a forest of them grows in moments.
constexpr const char* kSmallTree =
    "startlength=0.2\r\n"
    "name=Fir\r\n"
    "file=trees/fir.inc\r\n"
    "# The next line is the last one, never applied.\r\n"
    "branches=5";

Ended RunForest(const std::vector<std::string>& arguments, Launch launch = {}) {
  if (launch.executable.empty()) launch.executable = SYLVAXIS_FOREST_EXE;
  launch.arguments = arguments;
  Program forest(launch);
  return forest.Wait(120);
}

std::string Describe(const Ended& ended) {
  return "exit " + std::to_string(ended.exitCode) + ", signal " + std::to_string(ended.signal) +
         "\nstdout: " + ended.out + "\nstderr: " + ended.err;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Tree k grown alone by sylvaxis: the forest's file up to its last line,
// then the three values of tree k and a comment.
std::string GrowAlone(const std::string& prefix, int random, const std::string& name,
                      const std::string& file) {
  const fs::path folder = "alone-" + name;
  fs::create_directories(folder);
  WriteFile(folder / "tree.ini", prefix + "random=" + std::to_string(random) + "\r\nname=" + name +
                                     "\r\nfile=" + file + "\r\n#\r\n");
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  const testing::ProgramRun run = testing::RunProgram("tree.ini");
  fs::current_path(before);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return ReadFile(folder / file);
}

TEST(ForestRun, TreeKIsWhatSylvaxisWritesAloneWithItsThreeValues) {
  ScratchDirectory scratch;
  WriteFile("fir.ini", kSmallTree);
  const Ended ended =
      RunForest({"fir.ini", "3", "--seed=900", "--out", "woods", "--jobs=2", "--keep-parts"});
  ASSERT_EQ(ended.exitCode, 0) << Describe(ended);
  const std::string prefix =
      "startlength=0.2\r\nname=Fir\r\nfile=trees/fir.inc\r\n"
      "# The next line is the last one, never applied.\r\n";
  for (int k = 1; k <= 3; ++k) {
    const std::string file = "fir_" + std::to_string(k) + ".inc";
    const std::string alone = GrowAlone(prefix, 900 + k - 1, "Fir_" + std::to_string(k), file);
    ASSERT_FALSE(alone.empty());
    EXPECT_EQ(ReadFile("woods/" + file), alone) << file;
    // Kept part files are sylvaxis's own too.
    EXPECT_EQ(ReadFile("woods/work/" + std::to_string(k) + "/temp1.$$$"),
              ReadFile("alone-Fir_" + std::to_string(k) + "/temp1.$$$"));
  }
  for (const char* made : {"woods/forest.inc", "woods/forest.pov", "woods/forest.json"}) {
    EXPECT_TRUE(Exists(made)) << made;
  }
  EXPECT_FALSE(Exists("woods/work/1/report.txt"));
  EXPECT_FALSE(Exists("woods/work/1/tree.ini"));
}

// Each refused command line or parameter file: its message once, the exit
// code, and no output folder, so no tree has started.
TEST(ForestRun, RefusesBadInputBeforeAnyTreeStarts) {
  const struct {
    const char* why;
    std::string parameters;
    std::vector<std::string> arguments;
    std::string message;
    int exitCode;
    bool onStandardOutput = false;
  } cases[] = {
      {"a check fails",
       "startlength=0.01\r\n#\r\n",
       {"p.ini", "4"},
       "Error: startlength must be greater than stoplength",
       1},
      {"an unknown key", "Branches=4\r\n#\r\n", {"p.ini", "4"}, "Unknown field in SYLVAXIS.INI", 1},
      {"LF line ends, which set nothing",
       "branches=4\nstartlength=0.5\n#\n",
       {"p.ini", "4"},
       "p.ini has LF line ends and no CR, so it sets nothing: convert it with unix2dos 'p.ini'",
       1},
      {"no such file", "", {"missing.ini", "4"}, "I cannot find the ini file missing.ini", 1},
      {"no room for a second child",
       "maxangle=40.01\r\n#\r\n",
       {"p.ini", "4"},
       "maxangle is too close to minangle",
       1},
      {"a number too large",
       "thickness=1e39\r\n#\r\n",
       {"p.ini", "4"},
       "Runtime error 205 at ",
       205,
       true},
      {"COUNT 0", "#\r\n", {"p.ini", "0"}, "COUNT must be a whole number from 1 to 1000000", 1},
      {"COUNT not a number", "#\r\n", {"p.ini", "ten"}, "COUNT must be a whole number", 1},
      {"COUNT beyond the limit",
       "#\r\n",
       {"p.ini", "1000001"},
       "COUNT 1000001 is beyond the 1000000 trees of one forest",
       1},
      {"no COUNT", "#\r\n", {"p.ini"}, "give a parameter file and the number of trees", 1},
      {"no jobs", "#\r\n", {"p.ini", "4", "--jobs", "0"}, "--jobs must be a whole number", 1},
      {"an unknown mesh",
       "#\r\n",
       {"p.ini", "4", "--mesh", "stl"},
       "--mesh must be glb, obj or inc",
       1},
      {"instancing without a .glb",
       "#\r\n",
       {"p.ini", "4", "--mesh", "inc", "--gpu-instancing"},
       "--gpu-instancing needs --mesh glb",
       1},
      {"cells without instancing",
       "#\r\n",
       {"p.ini", "4", "--mesh", "glb", "--cells", "4"},
       "--cells goes with --gpu-instancing",
       1},
      {"no cells",
       "#\r\n",
       {"p.ini", "4", "--mesh", "glb", "--gpu-instancing", "--cells", "0"},
       "--cells must be a whole number from 1 to 256",
       1},
      {"shared materials without a .glb",
       "#\r\n",
       {"p.ini", "4", "--shared-materials"},
       "--shared-materials needs --mesh glb",
       1},
      {"an unknown option", "#\r\n", {"p.ini", "4", "--fast"}, "unknown option \"--fast\"", 1},
      // The plan's lines always run the programs.
      {"processes asked of a plan",
       "#\r\n",
       {"--plan", "p.ini", "4", "--processes"},
       "--plan takes only --out, --seed, --keep-parts",
       1},
      {"an option that holds an escape sequence",
       "#\r\n",
       {"p.ini", "4", "--\x1b]0;PWNED\x07"},
       "unknown option \"--\\x1b]0;PWNED\\x07\"",
       1},
      {"an area of 0", "#\r\n", {"p.ini", "4", "--area", "0", "5"}, "--area takes two lengths", 1},
      {"an area that cannot hold the trees",
       "#\r\n",
       {"p.ini", "40", "--area", "2", "2", "--spacing", "1"},
       "cannot hold 40 trees 1.000 apart",
       1},
      {"a spacing too wide for the instances",
       "#\r\n",
       {"p.ini", "2", "--instances", "500", "--area", "10", "10", "--spacing", ".5"},
       "cannot hold 500 trees 0.500 apart",
       1},
      {"a name too long for its line",
       "name=" + std::string(248, 'n') + "\r\n#\r\n",
       {"p.ini", "10"},
       "longer than 255 characters",
       1},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    if (!c.parameters.empty()) WriteFile("p.ini", c.parameters);
    const Ended ended = RunForest(c.arguments);
    EXPECT_EQ(ended.exitCode, c.exitCode) << c.why << "\n" << Describe(ended);
    EXPECT_EQ(Count(c.onStandardOutput ? ended.out : ended.err, c.message), 1u) << c.why << "\n"
                                                                                << Describe(ended);
    EXPECT_FALSE(Exists("forest")) << c.why;
  }
}

// The forest's parameter file is warned of once, however many trees repeat
// its lines in their own files.
TEST(ForestRun, WarnsOfItsParameterFileOnce) {
  ScratchDirectory scratch;
  WriteFile("p.ini", "startlength=0.2\r\nbranches=259\r\n#\r\n");
  const Ended ended = RunForest({"p.ini", "3"});
  ASSERT_EQ(ended.exitCode, 0) << Describe(ended);
  EXPECT_EQ(Count(ended.err, "sylvaxis: "), 1u) << ended.err;
  EXPECT_EQ(Count(ended.err,
                  "sylvaxis: p.ini: branches=\"259\" counts as 3: only the value "
                  "modulo 256 counts (give 1 to 255)\n"),
            1u)
      << ended.err;
}

TEST(ForestRun, AnOutputFolderThatCannotBeWrittenIsRefused) {
  ScratchDirectory scratch;
  WriteFile("p.ini", kSmallTree);
  WriteFile("file", "");
  Ended ended = RunForest({"p.ini", "3", "--out", "file/forest"});
  EXPECT_EQ(ended.exitCode, 1) << Describe(ended);
  EXPECT_NE(ended.err.find("sylvaxis-forest: cannot make the output folder file/forest"),
            std::string::npos)
      << ended.err;

  // A folder that others may not write, for a user who is not its owner.
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  fs::create_directory("locked");
  fs::permissions("locked", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  if (getuid() != 0) GTEST_SKIP() << "the case needs root to run as another user";
  if (!testing::NobodyCanRun(SYLVAXIS_FOREST_EXE)) {
    GTEST_SKIP() << "nobody cannot reach the program in this checkout";
  }
  Launch launch;
  launch.unprivileged = true;
  ended = RunForest({"p.ini", "3", "--out", "locked"}, launch);
  EXPECT_EQ(ended.exitCode, 1) << Describe(ended);
  EXPECT_NE(ended.err.find("sylvaxis-forest: cannot write in the output folder locked"),
            std::string::npos)
      << ended.err;
  EXPECT_TRUE(fs::is_empty("locked"));
}

// A folder with a copy of sylvaxis-forest beside a stand-in for sylvaxis
// (which the forest runs with --processes) or for sylvaxis-mesh: the forest
// runs whatever stands beside it.
class StandIn : public ::testing::Test {
 protected:
  void Install(const std::string& script, const std::string& executable = "sylvaxis") {
    fs::create_directory("bin");
    if (!Exists("bin/sylvaxis-forest")) fs::copy_file(SYLVAXIS_FOREST_EXE, "bin/sylvaxis-forest");
    WriteFile("bin/" + executable, "#!/bin/bash\n" + script);
    fs::permissions("bin/" + executable, fs::perms::owner_all);
  }
  // A stand-in for sylvaxis-mesh that writes the smallest whole .glb, or an
  // .obj and its .mtl, after `script`; the log shows where and with what.
  void InstallMesher(const std::string& script = "") {
    Install("echo \"$PWD $*\" >>../../meshes\n" + script +
                "case $2 in\n"
                "  *.glb) printf 'glTF\\002\\0\\0\\0\\060\\0\\0\\0\\034\\0\\0\\0JSON"
                "{\"asset\":{\"version\":\"2.0\"}} ' >\"$2\" ;;\n"
                "  *.obj) m=${2%.obj}.mtl; : >\"$m\"\n"
                "    printf '# tree from %s, by sylvaxis-mesh: 1 branch records\\nmtllib %s\\n"
                "f 1 2 3\\n' \"${1##*/}\" \"${m##*/}\" >\"$2\" ;;\n"
                "esac\n",
            "sylvaxis-mesh");
  }
  Ended Run(const std::vector<std::string>& arguments, Launch launch = {}) {
    launch.executable = (scratch_.path() / "bin/sylvaxis-forest").string();
    return RunForest(arguments, launch);
  }
  ScratchDirectory scratch_;
};

TEST_F(StandIn, AFailingTreeIsNamedWhileTheOthersGrowAndTheNextRunGrowsOnlyIt) {
  WriteFile("p.ini", kSmallTree);
  // Tree 2 fails with a report as sylvaxis writes one; the others are real.
  Install(
      "if grep -q '^name=Fir_2' tree.ini && [ ! -e ../../heal ]; then\n"
      "  printf 'Runtime error 101 at 0006:0002.\\r\\n'; exit 101\n"
      "fi\n"
      "exec " SYLVAXIS_EXE " \"$@\"\n");
  Ended ended = Run({"p.ini", "4", "--jobs", "2", "--processes"});
  EXPECT_EQ(ended.exitCode, 1) << Describe(ended);
  EXPECT_NE(ended.err.find("tree 2 (fir_2.inc) failed: sylvaxis ended with exit code 101: "
                           "Runtime error 101 at 0006:0002."),
            std::string::npos)
      << ended.err;
  EXPECT_NE(ended.err.find("1 of 4 trees failed"), std::string::npos) << ended.err;
  for (const char* grown : {"forest/fir_1.inc", "forest/fir_3.inc", "forest/fir_4.ini"}) {
    EXPECT_TRUE(Exists(grown)) << grown;
  }
  EXPECT_FALSE(Exists("forest/fir_2.inc"));
  EXPECT_TRUE(Exists("forest/work/2/report.txt"));
  EXPECT_FALSE(Exists("forest/forest.pov")) << "a forest is assembled only from all its trees";

  const auto before = fs::last_write_time("forest/fir_1.inc");
  WriteFile("forest/heal", "");
  ended = Run({"p.ini", "4"});
  EXPECT_EQ(ended.exitCode, 0) << Describe(ended);
  EXPECT_NE(ended.err.find("4 trees (1 grown now)"), std::string::npos) << ended.err;
  EXPECT_EQ(fs::last_write_time("forest/fir_1.inc"), before);
  EXPECT_TRUE(Exists("forest/forest.pov"));
  EXPECT_FALSE(Exists("forest/work"));
}

// Each stand-in tree writes when it starts and ends; the log shows how many
// ran at once, and what each was given.
TEST_F(StandIn, AtMostJobsTreesAtOnceWithNoPreviewAndNoInput) {
  WriteFile("p.ini", kSmallTree);
  Install(
      "echo \"start $SYLVAXIS_PREVIEW ${SYLVAXIS_SNAPSHOT-unset} $(readlink /proc/$$/fd/0)"
      " $1 $(cut -d' ' -f5 /proc/$$/stat) $$\" >>../../log\n"
      "sleep 0.3\n"
      "echo end >>../../log\n"
      "exec " SYLVAXIS_EXE " \"$@\"\n");
  auto widest = [] {
    std::istringstream log(ReadFile("forest/log"));
    std::string line;
    int running = 0, most = 0;
    while (std::getline(log, line)) {
      if (line.rfind("start", 0) == 0) {
        most = std::max(most, ++running);
        std::istringstream words(line);
        std::string start, preview, snapshot, input, argument, group, pid;
        words >> start >> preview >> snapshot >> input >> argument >> group >> pid;
        EXPECT_EQ(preview, "none");
        EXPECT_EQ(snapshot, "unset");
        EXPECT_EQ(input, "/dev/null");
        EXPECT_EQ(argument, "tree.ini");
        EXPECT_EQ(group, pid) << "each tree leads a process group of its own";
      } else {
        --running;
      }
    }
    return most;
  };
  Launch launch;
  launch.environment = {"SYLVAXIS_PREVIEW=window", "SYLVAXIS_SNAPSHOT=x.png"};
  Ended ended = Run({"p.ini", "9", "--jobs", "3", "--processes"}, launch);
  ASSERT_EQ(ended.exitCode, 0) << Describe(ended);
  EXPECT_EQ(widest(), 3);

  // By default, as many as the CPUs the process may use: here two.
  cpu_set_t all, two;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU only";
  CPU_ZERO(&two);
  for (int cpu = 0, set = 0; cpu < CPU_SETSIZE && set < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++set;
  }
  fs::remove("forest/log");
  sched_setaffinity(0, sizeof two, &two);
  ended = Run({"p.ini", "6", "--force", "--processes"}, launch);
  sched_setaffinity(0, sizeof all, &all);
  ASSERT_EQ(ended.exitCode, 0) << Describe(ended);
  EXPECT_EQ(widest(), 2);
}

// The mesh of each tree is made in its work folder from its scene, and
// reaches the output folder before the scene does.
TEST_F(StandIn, MeshesAreMadeFromEachSceneAndMissingOnesLater) {
  WriteFile("p.ini", kSmallTree);
  Install("exec " SYLVAXIS_EXE " \"$@\"\n");
  InstallMesher("[ \"$2\" != fir_2.obj ] || { echo 'cannot write fir_2.obj' >&2; exit 3; }\n");
  Ended ended = Run({"p.ini", "2", "--mesh", "glb", "--jobs", "1"});
  ASSERT_EQ(ended.exitCode, 0) << Describe(ended);
  EXPECT_EQ(ReadFile("forest/fir_1.glb"), kSmallGlb);
  EXPECT_NE(ReadFile("forest/forest.json").find("\"mesh\": \"fir_2.glb\""), std::string::npos);
  // Complete trees get only their missing meshes, from the scene in place.
  ended = Run({"p.ini", "2", "--mesh", "obj", "--jobs", "1"});
  EXPECT_EQ(ended.exitCode, 1) << Describe(ended);
  EXPECT_NE(ended.err.find("tree 2 (fir_2.inc) failed: sylvaxis-mesh ended with exit code 3: "
                           "cannot write fir_2.obj"),
            std::string::npos)
      << ended.err;
  EXPECT_TRUE(ReadFile("forest/fir_1.obj").starts_with("# tree from fir_1.inc"));
  EXPECT_TRUE(Exists("forest/fir_1.mtl")) << "an .obj goes with its materials";
  const std::string work = fs::canonical("forest").string() + "/work/";
  EXPECT_EQ(ReadFile("forest/meshes"),
            work + "1 fir_1.inc fir_1.glb\n" + work + "2 fir_2.inc fir_2.glb\n" + work +
                "1 ../../fir_1.inc fir_1.obj\n" + work + "2 ../../fir_2.inc fir_2.obj\n");
}

// Two forests started at once in one folder: the second waits for the first,
// says so, and finds its trees complete, whichever grows the trees (each
// tree's process made slow by the stand-in, or slow trees in the forest's
// threads); two assemblies at once each write the whole forest, and leave no
// temporary file.
TEST_F(StandIn, TwoForestsInOneFolderTakeTurns) {
  WriteFile("p.ini", kSmallTree);
  WriteFile("slow.ini", "stoplength=0.008\r\n#\r\n");  // about a tenth of a second a tree
  Install("sleep 0.3\nexec " SYLVAXIS_EXE " \"$@\"\n");
  auto startBoth = [&](const std::vector<std::string>& arguments) {
    Launch launch;
    launch.executable = (scratch_.path() / "bin/sylvaxis-forest").string();
    launch.arguments = arguments;
    Program first(launch), second(launch);
    return std::pair{first.Wait(20), second.Wait(20)};
  };
  const struct {
    const char* out;
    std::vector<std::string> arguments;
  } runners[] = {
      {"processes", {"p.ini", "6", "--jobs", "2", "--processes", "--out", "processes"}},
      {"threads", {"slow.ini", "6", "--jobs", "2", "--out", "threads"}},
  };
  for (const auto& runner : runners) {
    const auto [first, second] = startBoth(runner.arguments);
    ASSERT_EQ(first.exitCode, 0) << runner.out << "\n" << Describe(first);
    ASSERT_EQ(second.exitCode, 0) << runner.out << "\n" << Describe(second);
    const std::string both = first.err + second.err;
    EXPECT_EQ(Count(both, "sylvaxis-forest: another sylvaxis-forest is using " +
                              std::string(runner.out) + "; waiting for it to end\n"),
              1u)
        << both;
    EXPECT_EQ(Count(both, "6 trees (6 grown now)"), 1u) << both;
    EXPECT_EQ(Count(both, "6 trees (0 grown now)"), 1u) << both;
  }
  const std::string manifest = ReadFile("processes/forest.json");

  const auto [one, other] = startBoth({"--assemble", "processes"});
  for (const Ended* ended : {&one, &other}) {
    EXPECT_EQ(ended->exitCode, 0) << Describe(*ended);
    EXPECT_NE(ended->err.find("assembled 6 trees"), std::string::npos) << ended->err;
  }
  EXPECT_EQ(ReadFile("processes/forest.json"), manifest);
  for (const auto& entry : fs::directory_iterator("processes")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

// A tree whose files are not whole is not complete, for the next run and the
// assembler alike: the next run grows it (or only its mesh) again, the same
// bytes, and only it.
TEST_F(StandIn, ADamagedTreeIsGrownAgainAndNeverAssembled) {
  WriteFile("p.ini", kSmallTree);
  Install("exec " SYLVAXIS_EXE " \"$@\"\n");
  InstallMesher();
  ASSERT_EQ(Run({"p.ini", "4", "--mesh", "glb"}).exitCode, 0);
  const std::string scene = ReadFile("forest/fir_2.inc");
  const std::string glb = ReadFile("forest/fir_2.glb");
  const std::string firstRecord = "\r\ncone { <";
  ASSERT_NE(scene.find(firstRecord), std::string::npos);
  const struct {
    const char* why;
    std::string file;
    std::string damaged;
  } cases[] = {
      {"another tree's scene", "forest/fir_2.inc", ReadFile("forest/fir_3.inc")},
      {"one record cut short", "forest/fir_2.inc",
       std::string(scene).erase(scene.find(firstRecord) + firstRecord.size(), 5)},
      {"the closing line cut off", "forest/fir_2.inc",
       scene.substr(0, scene.rfind("// End of Tree File"))},
      {"the last line end cut off", "forest/fir_2.inc", scene.substr(0, scene.size() - 2)},
      {"the last byte cut off", "forest/fir_2.inc", scene.substr(0, scene.size() - 1)},
      // The forest was planned with meshes: a tree is whole with its mesh.
      {"a mesh cut short", "forest/fir_2.glb", glb.substr(0, 12)},
  };
  for (const auto& c : cases) {
    WriteFile(c.file, c.damaged);
    Ended ended = Run({"--assemble", "forest"});
    EXPECT_EQ(ended.exitCode, 1) << c.why << "\n" << Describe(ended);
    EXPECT_NE(ended.err.find("tree 2 of 4 in forest is missing or incomplete"), std::string::npos)
        << c.why << "\n"
        << ended.err;
    ended = Run({"p.ini", "4", "--mesh", "glb"});
    EXPECT_EQ(ended.exitCode, 0) << c.why << "\n" << Describe(ended);
    EXPECT_NE(ended.err.find("4 trees (1 grown now)"), std::string::npos) << c.why << "\n"
                                                                          << ended.err;
    EXPECT_EQ(ReadFile("forest/fir_2.inc"), scene) << c.why;
    EXPECT_EQ(ReadFile("forest/fir_2.glb"), glb) << c.why;
    EXPECT_NE(ReadFile("forest/forest.json").find("fir_2.glb"), std::string::npos) << c.why;
  }
}

// A FIFO at a tree's file holds an ordinary open until a writer comes: the
// forest counts the tree as missing and goes on, in each mode that reads the
// trees back, and the run grows it again over the FIFO.
TEST_F(StandIn, AFifoAtATreesFileIsAMissingTree) {
  WriteFile("p.ini", kSmallTree);
  Install("exec " SYLVAXIS_EXE " \"$@\"\n");
  InstallMesher();
  ASSERT_EQ(Run({"p.ini", "2", "--mesh", "glb"}).exitCode, 0);
  for (const char* file : {"forest/fir_1.ini", "forest/fir_1.inc", "forest/fir_1.glb"}) {
    const std::string bytes = ReadFile(file);
    fs::remove(file);
    ASSERT_EQ(mkfifo(file, 0644), 0) << file;
    const struct {
      std::vector<std::string> arguments;
      int exitCode;
      std::string said;
    } modes[] = {
        {{"--assemble", "forest"}, 1, "tree 1 of 2 in forest is missing or incomplete"},
        {{"--plan", "p.ini", "2", "--mesh", "glb", "--missing"}, 0, "1 of 2 trees"},
        {{"p.ini", "2", "--mesh", "glb"}, 0, "2 trees (1 grown now)"},
    };
    for (const auto& mode : modes) {
      Launch launch;
      launch.executable = (scratch_.path() / "bin/sylvaxis-forest").string();
      launch.arguments = mode.arguments;
      const Ended ended = Program(launch).Wait(20);
      ASSERT_FALSE(ended.timedOut)
          << file << ": the forest hung on the FIFO: " << mode.arguments[0];
      EXPECT_EQ(ended.exitCode, mode.exitCode) << file << "\n" << Describe(ended);
      EXPECT_NE(ended.err.find(mode.said), std::string::npos) << file << "\n" << ended.err;
      if (mode.arguments[0] == "--plan") {
        EXPECT_EQ(Count(ended.out, "\n"), 1u) << file << "\n" << ended.out;
        EXPECT_NE(ended.out.find("Fir_1"), std::string::npos) << file;
      }
    }
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(ReadFile(file), bytes) << file;
  }
}

// The pids a stand-in tree wrote in `log`, one a line.
std::vector<pid_t> LoggedPids(const fs::path& log) {
  std::istringstream lines(Exists(log) ? ReadFile(log) : "");
  std::vector<pid_t> pids;
  for (pid_t pid; lines >> pid;) pids.push_back(pid);
  return pids;
}

// True once `pid` has ended (a zombie waiting for its new parent has).
bool HasEnded(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');
  return name == std::string::npos || stat.compare(name, 3, ") Z") == 0;
}

// A tree's program holds the three streams alone (the pipe its start
// reports through is closed at its exec); one that cannot be started is
// named with the system's reason.
TEST_F(StandIn, ATreeHoldsOnlyItsStreamsAndOneThatCannotStartIsNamed) {
  WriteFile("p.ini", kSmallTree);
  // Bash's own (the script it reads) stands at 255; a test opens none.
  Install(
      "for fd in $(seq 3 254); do [ -e /proc/$$/fd/$fd ] && echo \"$fd\" >>../../fds; done\n"
      "exec " SYLVAXIS_EXE " \"$@\"\n");
  Ended ended = Run({"p.ini", "2", "--processes"});
  EXPECT_EQ(ended.exitCode, 0) << Describe(ended);
  EXPECT_EQ(ReadFile("forest/fds"), "") << "a tree holds more than its streams";
  WriteFile("bin/sylvaxis", "#!/nonexistent/interpreter\n");
  ended = Run({"p.ini", "2", "--out", "second", "--processes"});
  EXPECT_EQ(ended.exitCode, 1) << Describe(ended);
  EXPECT_NE(
      ended.err.find("tree 1 (fir_1.inc) failed: cannot start " +
                     (scratch_.path() / "bin/sylvaxis").string() + ": No such file or directory"),
      std::string::npos)
      << ended.err;
}

// A forest killed outright (kill -9, the OOM killer) takes its trees' processes
// with it: an endless tree would go on filling the disk. So it does the
// converters that its own threads start.
TEST_F(StandIn, TreesEndWithAForestThatIsKilled) {
  WriteFile("p.ini", kSmallTree);
  Install("echo $$ >>../../pids\nexec sleep 600\n");
  InstallMesher("echo $$ >>../../pids\nexec sleep 600\n");
  const struct {
    const char* out;
    std::vector<std::string> words;
  } runners[] = {
      {"processes", {"--processes"}},
      {"threads", {"--mesh", "glb"}},
  };
  for (const auto& runner : runners) {
    Launch launch;
    launch.executable = (scratch_.path() / "bin/sylvaxis-forest").string();
    launch.arguments = {"p.ini", "4", "--jobs", "2", "--out", runner.out};
    launch.arguments.insert(launch.arguments.end(), runner.words.begin(), runner.words.end());
    Program forest(launch);
    const fs::path log = fs::path(runner.out) / "pids";
    ASSERT_TRUE(Program::WaitFor([&] { return LoggedPids(log).size() == 2; }, 20))
        << runner.out << ": the trees did not start\n"
        << forest.Console();
    const std::vector<pid_t> trees = LoggedPids(log);
    forest.Signal(SIGKILL);
    forest.Wait(20);
    const bool gone = Program::WaitFor(
        [&] {
          return std::all_of(trees.begin(), trees.end(), [](pid_t pid) { return HasEnded(pid); });
        },
        5);
    for (const pid_t tree : trees) kill(-tree, SIGKILL);  // whatever the check found
    EXPECT_TRUE(gone) << runner.out << ": a tree ran on after its forest was killed";
  }
}

// Ctrl-C ends the converters that the forest's threads started, within the
// grace a converter has, and removes their trees' work folders; the trees
// complete by then stay.
TEST_F(StandIn, CtrlCEndsTheConvertersOfTheThreads) {
  WriteFile("p.ini", kSmallTree);
  InstallMesher("[ \"$2\" = fir_1.glb ] || { echo $$ >>../../pids; exec sleep 600; }\n");
  Launch launch;
  launch.executable = (scratch_.path() / "bin/sylvaxis-forest").string();
  launch.arguments = {"p.ini", "3", "--jobs", "3", "--mesh", "glb"};
  Program forest(launch);
  ASSERT_TRUE(Program::WaitFor([] { return LoggedPids("forest/pids").size() == 2; }, 20))
      << "the converters did not start\n"
      << forest.Console();
  ASSERT_TRUE(Program::WaitFor([] { return Exists("forest/fir_1.ini"); }, 20))
      << "tree 1 was not finished\n"
      << forest.Console();
  const std::vector<pid_t> converters = LoggedPids("forest/pids");
  forest.Signal(SIGINT);
  const Ended ended = forest.Wait(20);
  for (const pid_t converter : converters) kill(-converter, SIGKILL);  // whatever is left
  ASSERT_FALSE(ended.timedOut) << "the forest did not end its converters";
  EXPECT_EQ(ended.exitCode, 255) << Describe(ended);
  EXPECT_NE(ended.err.find("stopped: 1 of 3 trees complete"), std::string::npos) << ended.err;
  for (const pid_t converter : converters) EXPECT_TRUE(HasEnded(converter)) << converter;
  EXPECT_FALSE(Exists("forest/work")) << "a stopped tree's work folder was left";
  EXPECT_EQ(ReadFile("forest/fir_1.glb"), kSmallGlb);
}

// A work folder that appears while the forest runs, not of its making, is
// the user's: the tree it stands for is refused, and the folder left.
TEST_F(StandIn, AWorkFolderThatAppearsDuringTheRunIsLeftAsItStands) {
  WriteFile("p.ini", kSmallTree);
  Install(
      "if grep -q '^name=Fir_1' tree.ini; then\n"
      "  mkdir ../3 && echo thesis >../3/thesis.tex\n"
      "fi\n"
      "exec " SYLVAXIS_EXE " \"$@\"\n");
  const Ended ended = Run({"p.ini", "3", "--jobs", "1", "--processes"});
  EXPECT_EQ(ended.exitCode, 1) << Describe(ended);
  EXPECT_NE(ended.err.find("tree 3 (fir_3.inc) failed: forest/work/3 is not a work folder of this "
                           "forest"),
            std::string::npos)
      << ended.err;
  EXPECT_EQ(ReadFile("forest/work/3/thesis.tex"), "thesis\n");
  EXPECT_TRUE(Exists("forest/fir_2.ini"));
  EXPECT_FALSE(Exists("forest/fir_3.inc"));
}

// A file the forest writes itself that cannot be written is named with the
// system's reason.
TEST(ForestRun, AFileThatCannotBeWrittenIsNamedWithTheReason) {
  ScratchDirectory scratch;
  WriteFile("small.ini", kSmallTree);
  WriteFile("long.ini", "# " + std::string(3000, 'x') + "\r\n" + kSmallTree);
  ASSERT_EQ(RunForest({"small.ini", "3", "--instances", "200"}).exitCode, 0);
  // The plan's record, of the tree's parameter bytes and a few lines, is
  // written before the tree: the first case finds it already in place.
  RunForest({"--plan", "long.ini", "1", "--out", "long"});
  const struct {
    const char* why;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"a tree's parameter file",
       {"long.ini", "1", "--out", "long"},
       "tree 1 (fir_1.inc) failed: cannot write its parameter file long/work/1/tree.ini: File too "
       "large"},
      {"the record of the forest planned",
       {"long.ini", "1", "--out", "planned"},
       "sylvaxis-forest: cannot write planned/forest.plan: File too large"},
      {"the forest's scene",
       {"--assemble", "forest", "--instances", "200"},
       "sylvaxis-forest: cannot write forest/forest.pov: File too large"},
  };
  for (const auto& c : cases) {
    Launch launch;
    launch.fileSize = 2000;
    const Ended ended = RunForest(c.arguments, launch);
    EXPECT_EQ(ended.exitCode, 1) << c.why << "\n" << Describe(ended);
    EXPECT_NE(ended.err.find(c.message), std::string::npos) << c.why << "\n" << ended.err;
  }
  EXPECT_FALSE(Exists("planned/work")) << "a tree started without its record";
  for (const char* folder : {"forest", "planned"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
  }
}

// Ctrl-C stops a tree that the forest's threads grow at its next records,
// not at its end: one that grew on would pass the file size limit and fail
// with runtime error 101, its work folder kept.
TEST(ForestRun, CtrlCStopsATreeOfTheThreadsAsItGrows) {
  ScratchDirectory scratch;
  // Some 400 MB of part files, the limit a fourth of that.
  WriteFile("p.ini", "stoplength=0.002\r\n#\r\n");
  Launch launch;
  launch.executable = SYLVAXIS_FOREST_EXE;
  launch.arguments = {"p.ini", "1"};
  launch.fileSize = 100000000;
  Program forest(launch);
  const auto started = [] {
    std::error_code error;
    return fs::file_size("forest/work/1/temp1.$$$", error) >= 1000000 && !error;
  };
  ASSERT_TRUE(Program::WaitFor(started, 20)) << forest.Console();
  forest.Signal(SIGINT);
  const Ended ended = forest.Wait(20);
  ASSERT_EQ(ended.exitCode, 255) << Describe(ended);
  EXPECT_EQ(ended.err.find("failed"), std::string::npos) << ended.err;
  EXPECT_NE(ended.err.find("stopped: 0 of 1 tree complete"), std::string::npos) << ended.err;
  EXPECT_FALSE(Exists("forest/work")) << "the stopped tree's work folder was left";
}

TEST(ForestRun, TreesOnAFullDiskFailWithTheirReports) {
  ScratchDirectory scratch;
  WriteFile("p.ini", "#\r\n");  // default trees: scene files of about 126 kB
  Launch launch;
  launch.fileSize = 100000;
  const Ended ended = RunForest({"p.ini", "3", "--jobs", "3"}, launch);
  EXPECT_EQ(ended.exitCode, 1) << Describe(ended);
  EXPECT_EQ(Count(ended.err, "failed: sylvaxis ended with exit code 101: Runtime error 101 at "),
            3u)
      << ended.err;
  EXPECT_NE(ended.err.find("3 of 3 trees failed"), std::string::npos) << ended.err;
  EXPECT_FALSE(Exists("forest/treedefl_1.inc"));
}

// The sylvaxis processes whose current folder lies in `folder`.
std::vector<pid_t> ProcessesIn(const fs::path& folder) {
  std::vector<pid_t> found;
  const std::string inside = fs::canonical(folder).string() + "/";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
    if (!error && (cwd.string() + "/").rfind(inside, 0) == 0) found.push_back(std::stoi(name));
  }
  return found;
}

TEST(ForestRun, CtrlCEndsTheRunningTreesAndTheNextRunGrowsOnlyTheRest) {
  ScratchDirectory scratch;
  // Trees of about a tenth of a second each, so that some always grow.
  WriteFile("p.ini", "stoplength=0.008\r\n#\r\n");
  Launch launch;
  launch.executable = SYLVAXIS_FOREST_EXE;
  launch.arguments = {"p.ini", "24", "--jobs", "2"};
  Program forest(launch);
  auto grown = [] {
    int n = 0;
    for (int k = 1; k <= 24; ++k) n += Exists("forest/treedefl_" + std::to_string(k) + ".ini");
    return n;
  };
  ASSERT_TRUE(Program::WaitFor([&] { return grown() >= 2; }, 60)) << forest.Console();
  forest.Signal(SIGINT);
  const Ended ended = forest.Wait(60);
  ASSERT_EQ(ended.exitCode, 255) << Describe(ended);
  const int complete = grown();
  ASSERT_LT(complete, 24) << "the forest ended before the break";
  EXPECT_NE(ended.err.find("stopped: " + std::to_string(complete) + " of 24 trees complete"),
            std::string::npos)
      << ended.err;
  // Then the break ending sylvaxis has: "^C" last.
  EXPECT_TRUE(ended.err.ends_with("trees complete; the same command grows the rest\n^C\n"))
      << ended.err;
  EXPECT_TRUE(ProcessesIn("forest").empty()) << "a tree is still running";
  // Only complete trees are left: no work folder, no scene without its
  // parameter file.
  EXPECT_FALSE(Exists("forest/work")) << "incomplete files were left";
  std::map<std::string, fs::file_time_type> written;
  for (const auto& entry : fs::directory_iterator("forest")) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".inc")) {
      EXPECT_TRUE(Exists("forest/" + name.substr(0, name.size() - 4) + ".ini")) << name;
      EXPECT_TRUE(ReadFile(entry.path()).ends_with("// End of Tree File\r\n")) << name;
      written[name] = fs::last_write_time(entry.path());
    }
  }
  EXPECT_EQ(written.size(), static_cast<size_t>(complete));

  const Ended again = RunForest({"p.ini", "24", "--jobs", "4"});
  ASSERT_EQ(again.exitCode, 0) << Describe(again);
  EXPECT_NE(again.err.find("24 trees (" + std::to_string(24 - complete) + " grown now)"),
            std::string::npos)
      << again.err;
  for (const auto& [name, time] : written) {
    EXPECT_EQ(fs::last_write_time("forest/" + name), time) << name << " was grown again";
  }
  // A tree whose parameters changed is incomplete: another seed grows all.
  const Ended reseeded = RunForest({"p.ini", "2", "--seed", "5"});
  EXPECT_NE(reseeded.err.find("2 trees (2 grown now)"), std::string::npos) << reseeded.err;
}

TEST(ForestRun, TheSceneAndTheManifestDescribeTheSameForest) {
  ScratchDirectory scratch;
  WriteFile("p.ini", kSmallTree);
  const Ended ended = RunForest({"p.ini", "3", "--instances", "20", "--seed", "-2"});
  ASSERT_EQ(ended.exitCode, 0) << Describe(ended);
  const nlohmann::json manifest = nlohmann::json::parse(ReadFile("forest/forest.json"));
  const nlohmann::json& about = manifest["forest"];
  EXPECT_EQ(about["trees"], 3);
  EXPECT_EQ(about["instances"], 20);
  EXPECT_EQ(about["seed"], -2);
  ASSERT_EQ(manifest["trees"].size(), 3u);
  for (int k = 1; k <= 3; ++k) {
    const nlohmann::json& tree = manifest["trees"][k - 1];
    const std::string scene = ReadFile("forest/" + tree["files"]["scene"].get<std::string>());
    EXPECT_EQ(tree["name"], "Fir_" + std::to_string(k));
    EXPECT_EQ(tree["random"], -2 + k - 1);
    EXPECT_NEAR(tree["parameters"]["startlength"].get<double>(), 0.2, 1e-12);
    EXPECT_EQ(tree["parameters"]["branches"], 3) << "the last line is never applied";
    EXPECT_EQ(tree["records"]["branches"], Count(scene, "\r\ncone { <"));
    EXPECT_EQ(tree["records"]["leaves"], Count(scene, "\r\nsphere { "));
    EXPECT_EQ(tree["bounds"]["min"][1], 0.0);
    EXPECT_GT(tree["bounds"]["max"][1], 0.2);
    EXPECT_TRUE(Exists("forest/" + tree["files"]["parameters"].get<std::string>()));
  }
  const std::string pov = ReadFile("forest/forest.pov");
  const double spacing = about["spacing"], width = about["area"][0], depth = about["area"][1];
  ASSERT_EQ(manifest["instances"].size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    const nlohmann::json& instance = manifest["instances"][i];
    EXPECT_EQ(instance["tree"], i % 3 + 1);
    const double x = instance["position"][0], z = instance["position"][2];
    EXPECT_LE(std::abs(x), width / 2);
    EXPECT_LE(std::abs(z), depth / 2);
    for (size_t j = 0; j < i; ++j) {
      const double dx = x - manifest["instances"][j]["position"][0].get<double>();
      const double dz = z - manifest["instances"][j]["position"][2].get<double>();
      EXPECT_GE(dx * dx + dz * dz, spacing * spacing * (1 - 1e-9));
    }
  }
  // Each tree file read once, each instance one object of it.
  EXPECT_EQ(Count(pov, "#include \"forest.inc\""), 1u);
  EXPECT_EQ(Count(ReadFile("forest/forest.inc"), "#include \"fir_"), 3u);
  EXPECT_EQ(Count(pov, "object { Fir_"), 20u);
}

// The assembler takes the forest planned for the folder (forest.plan) as
// the whole forest: every one of its trees must be there, whatever else the
// folder holds, and it writes nothing while one is missing.
TEST(ForestRun, AssembleNeedsEveryTreeOfTheForestPlanned) {
  ScratchDirectory scratch;
  WriteFile("p.ini", kSmallTree);
  ASSERT_EQ(RunForest({"p.ini", "3"}).exitCode, 0);
  const std::string manifest = ReadFile("forest/forest.json");
  const std::string record = ReadFile("forest/forest.plan");
  const auto removeForestFiles = [] {
    for (const char* name : {"forest/forest.inc", "forest/forest.pov", "forest/forest.json"}) {
      fs::remove(name);
    }
  };
  removeForestFiles();
  // Another forest's trees beside this one's are not its trees.
  fs::copy_file("forest/fir_1.ini", "forest/oak_1.ini");
  fs::copy_file("forest/fir_1.inc", "forest/oak_1.inc");
  Ended ended = RunForest({"--assemble", "forest"});
  ASSERT_EQ(ended.exitCode, 0) << Describe(ended);
  EXPECT_EQ(ReadFile("forest/forest.json"), manifest);

  removeForestFiles();
  WriteFile("forest/fir_2.inc", "// Created with Sylvaxis\r\n");  // cut short
  ended = RunForest({"--assemble", "forest"});
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_NE(ended.err.find("tree 2 of 3 in forest is missing or incomplete; no forest files were "
                           "written"),
            std::string::npos)
      << ended.err;
  EXPECT_NE(ended.err.find(" 3 --out 'forest' --seed 301275 --missing` prints the commands of "
                           "just these trees"),
            std::string::npos)
      << ended.err;
  EXPECT_FALSE(Exists("forest/forest.json"));

  // A plan of another forest for the folder makes it that forest.
  ASSERT_EQ(RunForest({"p.ini", "3"}).exitCode, 0);
  ASSERT_EQ(RunForest({"--plan", "p.ini", "4", "--seed", "7"}).exitCode, 0);
  EXPECT_NE(ReadFile("forest/forest.plan"), record);
  ended = RunForest({"--assemble", "forest"});
  EXPECT_NE(ended.err.find("trees 1 to 4 of 4 in forest are missing or incomplete"),
            std::string::npos)
      << ended.err;

  // Without a record of its own the forest's size is not known.
  const struct {
    const char* why;
    std::function<void()> setUp;
    std::string refusal;
  } cases[] = {
      {"no record", [] { fs::remove("forest/forest.plan"); },
       "forest holds no forest.plan, which says how many trees the forest has"},
      {"a record cut short", [&] { WriteFile("forest/forest.plan", record.substr(0, 150)); },
       "forest/forest.plan is not the record of a forest that sylvaxis-forest planned"},
      {"a file of the user's", [] { WriteFile("forest/forest.plan", "my plan\n"); },
       "forest/forest.plan is not the record of a forest that sylvaxis-forest planned"},
  };
  for (const auto& c : cases) {
    c.setUp();
    const std::string before = Exists("forest/forest.plan") ? ReadFile("forest/forest.plan") : "";
    ended = RunForest({"--assemble", "forest"});
    EXPECT_EQ(ended.exitCode, 1) << c.why << "\n" << Describe(ended);
    EXPECT_NE(ended.err.find("sylvaxis-forest: " + c.refusal), std::string::npos) << c.why << "\n"
                                                                                  << ended.err;
    if (before.empty()) continue;
    // What is not the forest's own record is never replaced.
    ended = RunForest({"p.ini", "3"});
    EXPECT_EQ(ended.exitCode, 1) << c.why << "\n" << Describe(ended);
    EXPECT_EQ(ReadFile("forest/forest.plan"), before) << c.why;
  }
  ended = RunForest({"--assemble", "nowhere"});
  EXPECT_NE(ended.err.find("there is no folder nowhere"), std::string::npos) << ended.err;
}

// Whatever stands at a work folder's name and is not a folder the forest
// marked as its own is refused before any tree starts, named, and left as it
// stands with everything behind it.
TEST(ForestRun, RemovesNothingItDidNotMake) {
  const struct {
    const char* why;
    std::function<void()> setUp;
    std::string refusal;
  } cases[] = {
      {"a link at the work root", [] { fs::create_symlink("../victim", "o/work"); },
       "o/work is not a folder (a link or a file stands there)"},
      {"the user's folders at work folders' names",
       [] {
         fs::create_directories("o/work/1");
         WriteFile("o/work/1/precious.txt", "precious");
         fs::create_directories("o/work/3");
         WriteFile("o/work/3/thesis.tex", "thesis");
       },
       "o/work/1 is not a work folder of this forest"},
      {"a link at a work folder's name",
       [] {
         fs::create_directories("o/work");
         fs::create_symlink("../../victim/2", "o/work/2");
       },
       "o/work/2 is not a work folder of this forest"},
      {"a link as the mark",
       [] {
         fs::create_directories("o/work/2");
         fs::create_symlink("../../../victim/2/thesis.tex", "o/work/2/.sylvaxis-forest-work");
       },
       "o/work/2 is not a work folder of this forest"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    WriteFile("p.ini", kSmallTree);
    fs::create_directories("victim/1");
    fs::create_directories("victim/2");
    WriteFile("victim/1/precious.txt", "precious");
    WriteFile("victim/2/thesis.tex", "thesis");
    fs::create_directory("o");
    c.setUp();
    const Ended ended = RunForest({"p.ini", "3", "--out", "o"});
    EXPECT_EQ(ended.exitCode, 1) << c.why << "\n" << Describe(ended);
    EXPECT_NE(ended.err.find("sylvaxis-forest: " + c.refusal), std::string::npos) << c.why << "\n"
                                                                                  << ended.err;
    EXPECT_EQ(ReadFile("victim/1/precious.txt"), "precious") << c.why;
    EXPECT_EQ(ReadFile("victim/2/thesis.tex"), "thesis") << c.why;
    for (const char* kept : {"o/work/1/precious.txt", "o/work/3/thesis.tex"}) {
      if (Exists(kept)) {
        EXPECT_FALSE(ReadFile(kept).empty()) << c.why << ": " << kept;
      }
    }
    EXPECT_FALSE(Exists("o/fir_2.inc")) << c.why << ": a tree started";
  }
}

// The forest's own work folder is removed, but a link in it only as a link.
TEST(ForestRun, ItsOwnWorkFolderIsRemovedWithoutFollowingALinkInIt) {
  ScratchDirectory scratch;
  WriteFile("p.ini", kSmallTree);
  ASSERT_EQ(RunForest({"p.ini", "2", "--keep-parts"}).exitCode, 0);
  fs::create_directories("victim/inner");
  WriteFile("victim/inner/precious.txt", "precious");
  fs::create_symlink("../../../victim", "forest/work/1/escape");
  fs::create_directory("forest/work/1/folder");
  fs::create_symlink("../../../../victim/inner", "forest/work/1/folder/deeper");
  const Ended ended = RunForest({"p.ini", "2", "--force"});
  ASSERT_EQ(ended.exitCode, 0) << Describe(ended);
  EXPECT_FALSE(Exists("forest/work"));
  EXPECT_EQ(ReadFile("victim/inner/precious.txt"), "precious");
}

// sylvaxis-mesh is another program; where it is built beside sylvaxis, each
// tree also gets its mesh.
TEST(ForestRun, MeshesAreMadeBySylvaxisMeshBesideTheForest) {
  const fs::path mesher = fs::path(SYLVAXIS_EXE).parent_path() / "sylvaxis-mesh";
  if (!Exists(mesher)) GTEST_SKIP() << "sylvaxis-mesh is not built beside sylvaxis";
  ScratchDirectory scratch;
  WriteFile("p.ini", kSmallTree);
  Ended ended = RunForest({"p.ini", "2", "--mesh", "glb"});
  ASSERT_EQ(ended.exitCode, 0) << Describe(ended);
  for (const char* mesh : {"forest/fir_1.glb", "forest/fir_2.glb"}) {
    EXPECT_GT(fs::file_size(mesh), 0u) << mesh;
  }
  EXPECT_NE(ReadFile("forest/forest.json").find("\"mesh\": \"fir_2.glb\""), std::string::npos);
  // Trees that are complete only get their missing meshes.
  ended = RunForest({"p.ini", "2", "--mesh", "obj"});
  ASSERT_EQ(ended.exitCode, 0) << Describe(ended);
  EXPECT_NE(ended.err.find("2 trees (2 grown now)"), std::string::npos) << ended.err;
  EXPECT_GT(fs::file_size("forest/fir_1.obj"), 0u);
}

}  // namespace
}  // namespace sylvaxis::forest
