#pragma once

// Helpers shared by the engine's homeserver tests.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "client/client_ffi.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "morvane_ffi/client_ffi.hpp"

namespace morvane_sdk_ffi::client::testing {

// The engine behind the application's handle.
inline ClientFfi& engine_of(morvane_ffi::ClientFfiBox& box) { return static_cast<ClientFfi&>(*box); }

// Polls `pred` every `every` until it holds or `limit` passes; answers
// whether it held at the end.
template <class Pred>
bool within(std::chrono::seconds limit, Pred pred,
            std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(every);
  return pred();
}

// Registers `localpart` with `password` straight on the homeserver.
// Call through ASSERT_NO_FATAL_FAILURE.
inline void register_account(matrix::Runtime& rt, const std::shared_ptr<matrix::http::HttpClient>& http,
                             const std::string& url, const std::string& localpart, const std::string& password) {
  matrix::ApiClient registrar(http, url);
  auto s = rt.block_on(registrar.register_user(localpart, password, "registration"));
  ASSERT_TRUE(s.ok()) << s.error().full_text();
}

// Creates an engine in `box`, with its data in
// $XDG_DATA_HOME/<folder>/<localpart>, and signs it in by password.
// Call through ASSERT_NO_FATAL_FAILURE.
inline void sign_in_engine(morvane_ffi::ClientFfiBox& box, const std::string& url, const std::string& folder,
                           const std::string& localpart, const std::string& password) {
  box = morvane_ffi::client_create("warn", "");
  box->set_data_dir((std::filesystem::path(std::getenv("XDG_DATA_HOME")) / folder / localpart).string());
  auto signed_in = box->login_password(url, localpart, password);
  ASSERT_TRUE(signed_in.ok) << signed_in.message;
}

}  // namespace morvane_sdk_ffi::client::testing
