/*
 * Builds the console lines of message faults and throws faults with their file name owned.
 */
#include "ending/fault.h"

namespace sylvaxis {

std::vector<std::string> MessageLinesOf(const Fault& fault) {
  if (fault.code != kExitMessage) return {};
  if (fault.message != nullptr) return {std::string("Error: ") + fault.message};
  return fault.lines;
}

void RaiseFault(const Fault& fault) {
  Fault owned = fault;
  // A caught fault raised again already has causeFile set, so its name is not taken twice.
  if (owned.cause.file != nullptr && !owned.causeFile) {
    owned.causeFile = owned.cause.file;
    owned.cause.file = nullptr;
  }
  throw owned;
}

}  // namespace sylvaxis
