#include "ending/console.h"
#include "driver/run_sequence.h"

int main(int argc, char** argv) { sylvaxis::EndRun(sylvaxis::RunSequence(argc, argv)); }
