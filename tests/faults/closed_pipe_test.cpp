// A stream that is a pipe whose reader has gone (`sylvaxis p.ini | head -c 10`
// after head has ended): every write to it fails, and the run ends with the
// report of a write fault, never silently by SIGPIPE.
#include <gtest/gtest.h>

#include <string>

#include "faults/program_runner.h"

namespace sylvaxis::faults {
namespace {

struct ClosedPipeRow {
  const char* stream;
  int fd;
  const char* parameters;
  std::string explanation;  // the console's last line ("" when the console is the pipe)
};

TEST(ClosedPipe, AWriteToAPipeWithoutReaderEndsWithTheWriteFaultsReport) {
  const ClosedPipeRow rows[] = {
      {"the scene on the standard output", 1, "file=\r\n# end\r\n",
       "sylvaxis: cannot write the scene file (the standard output): Broken pipe\n"},
      {"the console", 2, "# end\r\n", ""},
  };
  for (const ClosedPipeRow& row : rows) {
    SCOPED_TRACE(row.stream);
    ScratchDirectory scratch;
    WriteFile("tree.ini", row.parameters);
    Launch launch;
    launch.arguments = {"tree.ini"};
    launch.closedPipe = row.fd;
    Program program(launch);
    const Ended ended = program.Wait();
    EXPECT_EQ(ended.signal, 0) << "ended by signal " << ended.signal;
    EXPECT_EQ(ended.exitCode, 160);
    if (row.fd == 2) {
      EXPECT_EQ(ended.out, "Runtime error 160 at 0006:0010.\n");
      EXPECT_FALSE(Exists("temp1.$$$")) << "the banner comes before any file";
    } else {
      EXPECT_TRUE(ended.err.ends_with(row.explanation)) << ended.err;
      EXPECT_TRUE(Exists("temp1.$$$"));
    }
  }
}

}  // namespace
}  // namespace sylvaxis::faults
