// With ZORVEX_BENCH_THREADED=1 the benchmark process starts (and joins) one thread before
// main. From then on the C++ and C libraries make every shared pointer copy and every lock
// atomic, as they are in any host with threads of its own: about 10 ns each on this kind of
// machine, against about 3 ns in a process that never had a second thread.
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const bool threaded = [] {
    const char* const value = std::getenv("ZORVEX_BENCH_THREADED");
    if (value == nullptr || std::strcmp(value, "1") != 0) {
        return false;
    }
    std::thread([] {}).join();
    return true;
}();

} // namespace
