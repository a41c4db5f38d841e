/*
 * Passes the exit code of a complete run to EndRun, which never returns.
 */
#include "driver/run_sequence.h"
#include "ending/console.h"

int main(int argc, char** argv) {
  sylvaxis::EndRun(sylvaxis::RunSequence(argc, argv));
}
