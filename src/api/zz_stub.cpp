/*
 * The grow and parameter-reading calls with no run behind them: each nulls the caller's result and
 * returns SYLVAXIS_INVALID_ARGUMENT, whatever the options hold.
 */
#include "sylvaxis.h"
extern "C" {
SYLVAXIS_API void sylvaxis_grow_options_init(sylvaxis_grow_options* o) { *o = sylvaxis_grow_options{}; o->size = sizeof *o; }
SYLVAXIS_API sylvaxis_status sylvaxis_grow(const sylvaxis_grow_options*, sylvaxis_result** r) { *r = nullptr; return SYLVAXIS_INVALID_ARGUMENT; }
SYLVAXIS_API sylvaxis_status sylvaxis_read_parameters(const sylvaxis_grow_options*, sylvaxis_result** r) { *r = nullptr; return SYLVAXIS_INVALID_ARGUMENT; }
}
