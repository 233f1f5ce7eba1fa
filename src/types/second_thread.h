// Work handed to a second thread while the caller goes on with its own.
#pragma once

#include <future>
#include <system_error>
#include <type_traits>

namespace vorpane {

// Runs f on a thread of its own when one can be started, else on the caller's thread when the
// result is asked for. get() gives f's result or throws what f threw; the future's destructor waits
// for f to end, so whatever f reads must outlive the future.
template <class F>
[[nodiscard]] std::future<std::invoke_result_t<F>> run_on_second_thread(const F& f) {
  try {
    return std::async(std::launch::async, f);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, f);
  }
}

}  // namespace vorpane
