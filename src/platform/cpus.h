// How many CPUs this process may use: the CPUs of its affinity mask, fewer
// when its control group's CPU quota allows less.
#pragma once

namespace sylvaxis {

// At least 1.
int UsableCpus();

}  // namespace sylvaxis
