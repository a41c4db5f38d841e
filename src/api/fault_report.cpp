// A run's fault as the program reports it, for a grow and for a reading of
// a parameter file alike.
#include <string>
#include <string_view>

#include "api/api_result.h"
#include "ending/exit_codes.h"
#include "ending/fault.h"
#include "ending/runtime_error.h"

namespace sylvaxis::api {

// The report the program ends a faulty run with, each line with its "\n",
// and on the console what it says there besides.
void ReportFault(const Fault& fault, sylvaxis_result& result, const CallConsole& console) {
  if (fault.code == kExitBreak) {
    result.report = kBreakLine;
  } else if (fault.code == kExitMessage) {
    for (const std::string& line : MessageLinesOf(fault)) {
      console(line);
      result.report += line + "\n";
    }
  } else {
    char line[32];
    FormatRuntimeErrorReport(fault.code, fault.place, line);
    result.report = std::string(line, 31) + "\n";
    if (fault.place.segment != place::kConsoleWrite.segment) {
      char explanation[1024];
      const size_t length = FormatRuntimeErrorExplanationLine(
          fault.code, fault.place, FaultCause{FileOf(fault), fault.cause.systemError}, explanation);
      std::string_view text(explanation, length);
      if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      console(text);
    }
  }
}

}  // namespace sylvaxis::api
