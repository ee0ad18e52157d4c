#include "platform/diag.h"

#include <exception>
#include <mutex>
#include <string>

namespace unitarc::diag {

namespace {

std::mutex g_mutex;
Sink g_sink;

}  // namespace

void setSink(Sink sink) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

void report(std::string_view where, std::string_view what) {
    Sink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
    }
    if (sink) sink(where, what);
}

void reportCurrent(std::string_view where) {
    try {
        throw;
    } catch (const std::exception& e) {
        report(where, e.what());
    } catch (...) {
        report(where, "an error without a description");
    }
}

}  // namespace unitarc::diag
