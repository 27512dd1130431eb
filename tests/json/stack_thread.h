// Runs work on a new thread with a stack of a given size and waits for it, for checks that a
// deep operation fits the stacks that programs commonly give their threads.
#pragma once

#include <cstddef>
#include <functional>

namespace lumora::json::testing {

// Raises std::runtime_error when the thread cannot be made.
void RunWithStack(std::size_t stackBytes, const std::function<void()>& work);

}  // namespace lumora::json::testing
