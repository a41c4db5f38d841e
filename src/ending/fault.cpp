/*
 * Decides, by a flag that each thread has for itself, whether a raised fault is thrown as a value
 * or ends the run at once.
 */
#include "ending/fault.h"

#include "ending/console.h"

namespace sylvaxis {

namespace {
thread_local bool catching = false;
}  // namespace

void ReportFault(const Fault& fault) {
  if (fault.code == kExitMessage && fault.message != nullptr) FailWith(fault.message);
  if (fault.code == kExitMessage && !fault.lines.empty()) {
    for (size_t i = 0; i + 1 < fault.lines.size(); ++i) ConsoleLine(fault.lines[i]);
    FailWithLine(fault.lines.back());
  }
  ReportRuntimeError(fault.code, fault.place, fault.cause);
}

void RaiseFault(const Fault& fault) {
  if (catching) throw fault;
  ReportFault(fault);
}

CatchingFaults::CatchingFaults() : previous_(catching) {
  catching = true;
}

CatchingFaults::~CatchingFaults() {
  // Puts back the saved value, not false, so an outer scope still catches after an inner one ends.
  catching = previous_;
}

void StopCatchingFaults() {
  catching = false;
}

}  // namespace sylvaxis
