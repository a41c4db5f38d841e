/*
 * Checks the two texts that describe a failed run: the explanation in words and the fixed-format
 * report line. Table rows go through a helper that supplies a roomy buffer, so cutting is tested
 * apart, with a tiny one. The expected endings of file faults are the C library's own words for
 * the errno.
 */
#include "ending/runtime_error.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

namespace sylvaxis {
namespace {

std::string Explained(int code, FaultPlace where, FaultCause cause = {}) {
  char text[1024];
  ExplainRuntimeError(code, where, cause, text, sizeof text);
  return text;
}

// Every code the run can end with, each explained as what failed: a file
// operation says what it could not do, an arithmetic fault what it was and
// where, and the chain too deep says only why.
TEST(RuntimeError, EachCodeIsExplainedAsItsKindOfFault) {
  struct Row {
    int code;
    FaultPlace where;
    FaultCause cause;
    const char* explanation;
  };
  // The place picks the opening words and the errno the ending: the three kCreateScene rows have
  // different codes, yet all begin "cannot create the scene file". Arithmetic faults and the depth
  // limit carry an empty cause.
  const Row rows[] = {
      {kErrorFileNotFound,
       place::kOpenBranchPart,
       {"temp1.$$$", ENOENT},
       "cannot open the branch part file temp1.$$$: No such file or directory"},
      {kErrorPathNotFound,
       place::kCreateScene,
       {"no/x.inc", ENOENT},
       "cannot create the scene file no/x.inc: No such file or directory"},
      {kErrorTooManyOpenFiles,
       place::kCreateScene,
       {"x.inc", EMFILE},
       "cannot create the scene file x.inc: Too many open files"},
      {kErrorAccessDenied,
       place::kCreateScene,
       {"x.inc", EACCES},
       "cannot create the scene file x.inc: Permission denied"},
      {kErrorDiskFull,
       place::kWriteScene,
       {"x.inc", ENOSPC},
       "cannot write the scene file x.inc: No space left on device"},
      {kErrorDeviceFault + 10,
       place::kWriteScene,
       {"x.inc", EPIPE},
       "cannot write the scene file x.inc: Broken pipe"},
      {kErrorDivisionByZero, place::kDivide, {}, "division by zero while dividing"},
      {kErrorStackOverflow,
       place::kGrowthDepth,
       {},
       "the tree is deeper than 32768 segments (a stoplength of 0 or less, or a minfactor very "
       "close to 1, makes it endless)"},
      {kErrorFloatingOverflow,
       place::kStoreReal48,
       {},
       "a number too large (beyond the six-byte real's 1.7E+38) while storing a six-byte real"},
      {kErrorInvalidOperation,
       place::kRoundToInt,
       {},
       "an invalid floating-point operation while rounding to a whole number"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(Explained(row.code, row.where, row.cause), row.explanation);
  }
}

TEST(RuntimeError, RuntimeErrorReportLine) {
  // The report is 31 characters, so with its terminating NUL it fills this buffer exactly; a
  // longer format needs a larger one.
  char line[32];
  // The code is decimal, padded to three digits; both halves of the place are upper-case
  // hexadecimal, padded to four.
  FormatRuntimeErrorReport(3, {0x0004, 0x00B0}, line);
  EXPECT_STREQ(line, "Runtime error 003 at 0004:00B0.");
  FormatRuntimeErrorReport(207, {0xABCD, 0x0001}, line);
  EXPECT_STREQ(line, "Runtime error 207 at ABCD:0001.");
}

TEST(RuntimeError, AnExplanationIsCutToItsBuffer) {
  char text[8];
  // The result is the length kept, not the length wanted: eight bytes hold seven characters and
  // the NUL.
  EXPECT_EQ(ExplainRuntimeError(kErrorDivisionByZero, place::kDivide, {}, text, sizeof text), 7u);
  EXPECT_EQ(std::string(text), "divisio");
}

}  // namespace
}  // namespace sylvaxis
