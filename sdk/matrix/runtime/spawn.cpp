#include "matrix/runtime/spawn.hpp"

#include <asio/error.hpp>
#include <asio/system_error.hpp>

namespace matrix::detail {

Error error_from_exception(std::exception_ptr e, bool abort_requested) {
  if (abort_requested) return Error::cancelled();
  try {
    std::rethrow_exception(e);
  } catch (const asio::system_error& se) {
    if (se.code() == asio::error::operation_aborted) return Error::cancelled();
    return Error::internal(se.what());
  } catch (const std::exception& ex) {
    return Error::internal(ex.what());
  } catch (...) {
    return Error::internal("unknown exception");
  }
}

}  // namespace matrix::detail
