// Password sign-in and the preparation every sign-in starts with.

#include "client/client_ffi.hpp"
#include "client/data_dir.hpp"
#include "client/op_result.hpp"
#include "client/logging.hpp"
#include "matrix/core/log.hpp"
#include "oauth/store_key.hpp"
#include "password_login/password_login.hpp"

namespace morvane_sdk_ffi::client {

void ClientFfi::prepare_sign_in_() {
  const auto folder = data_dir();
  // Stores left behind by an earlier failed attempt would be opened again
  // with whatever key they were sealed with; a signed-in client's folder is
  // in use and stays.
  if (!client() && !remove_account_folder(folder, store_root_, process_env()))
    matrix::log::get(kEngineLogTarget)->debug("account folder kept before sign-in");
  create_private_dirs(folder);
  std::lock_guard lock(state_mutex_);
  if (!store_key_slot_) store_key_slot_ = oauth::generate_store_key();
}

morvane_ffi::OpResult ClientFfi::login_password(std::string_view homeserver, std::string_view user,
                                                std::string_view password) {
  prepare_sign_in_();
  auto signed_in = runtime_->block_on(password_login::login(std::string(homeserver), data_dir(),
                                                            std::string(user), std::string(password),
                                                            store_key()));
  if (!signed_in.ok()) return err(signed_in.error().full_text());
  install_client(std::move(*signed_in));
  return ok();
}

}  // namespace morvane_sdk_ffi::client
