/*
 * Answers a lone option word or grows one tree, then ends the process by the code returned or the
 * Fault thrown.
 */
#include <memory>

#include "driver/run_sequence.h"
#include "ending/fault.h"
#include "growth/run_context.h"
#include "program/program_ending.h"
#include "program/run_settings.h"

int main(int argc, char** argv) {
  using namespace sylvaxis;
  // An existing file of the option's name wins: with `--help` on disk this is nullopt and the run
  // goes on.
  if (const std::optional<int> answered = AnswerOption(argc, argv)) EndProgram(*answered);
  const auto context = std::make_unique<RunContext>();
  ReadRunSettings(*context);
  InstallBreakHandler(context->console.breakRequest);
  try {
    EndProgram(RunSequence(*context, argc, argv));
  } catch (const Fault& fault) {
    ExitWithFault(context->console, fault);
  }
}
