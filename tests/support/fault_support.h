// The fault a piece of the core raises, caught as the value it is.
#pragma once

#include <optional>

#include "ending/fault.h"

namespace sylvaxis::testing {

// The fault `work()` raised, or nothing when it returned.
template <class Work>
std::optional<Fault> FaultRaisedBy(Work work) {
  try {
    work();
  } catch (const Fault& fault) {
    return fault;
  }
  return std::nullopt;
}

// Its code: 0 when `work()` returned.
template <class Work>
int FaultCodeOf(Work work) {
  const std::optional<Fault> fault = FaultRaisedBy(work);
  return fault ? fault->code : 0;
}

// Its message's lines joined by "\n" ("" for none).
template <class Work>
std::string FaultMessageOf(Work work) {
  std::string text;
  if (const std::optional<Fault> fault = FaultRaisedBy(work)) {
    for (const std::string& line : MessageLinesOf(*fault))
      text += (text.empty() ? "" : "\n") + line;
  }
  return text;
}

}  // namespace sylvaxis::testing
