// Work to do when a thread ends, for state that must outlive the thread's thread_local storage.
#pragma once

namespace lumora::rtl {

#ifdef _WIN32
// Calls action(argument) when the calling thread ends, after its thread_local storage may
// already be gone (MinGW-w64 frees that storage before the destructors of thread_local objects
// run): the action gets all it needs through the argument. Actions of one thread run in the
// order they were registered, those registered by a running action included. Raises
// std::runtime_error when the system refuses.
void CallWhenThreadEnds(void (*action)(void*), void* argument);
#endif

}  // namespace lumora::rtl
