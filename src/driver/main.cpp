#include "driver/run_sequence.h"
#include "ending/fault.h"
#include "program/program_ending.h"

int main(int argc, char** argv) {
  using namespace sylvaxis;
  if (const std::optional<int> answered = AnswerOption(argc, argv)) EndProgram(*answered);
  InstallBreakHandler();
  try {
    EndProgram(RunSequence(argc, argv));
  } catch (const Fault& fault) {
    ExitWithFault(fault);
  }
}
