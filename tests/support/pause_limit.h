// The simulator's pause limit ("clock pause-limit-ms=", see sim/README.md):
// each pause of the process lasts at most that long in real time, and still
// counts whole in sim::slept_microseconds(); -1 lifts the limit.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/sim.h"

namespace test_support {

inline void set_pause_limit(int ms) {
    std::string error;
    ASSERT_TRUE(sim::apply("clock pause-limit-ms=" + std::to_string(ms) + "\n", &error)) << error;
}

}  // namespace test_support
