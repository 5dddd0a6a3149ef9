#include "password_login/password_login.hpp"

#include <openssl/crypto.h>

#include "oauth/client_builder.hpp"
#include "oauth/user_agent.hpp"

namespace morvane_sdk_ffi::password_login {

namespace {

// Wipes the caller's copy of the password however the sign-in ends.
struct PasswordWipe {
  std::string& password;
  ~PasswordWipe() {
    if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
  }
};

}  // namespace

asio::awaitable<matrix::Result<std::shared_ptr<matrix::Client>>> login(std::string homeserver,
                                                                      std::filesystem::path folder,
                                                                      std::string user, std::string password,
                                                                      std::optional<oauth::StoreKey> key) {
  PasswordWipe wipe{password};
  auto built = co_await oauth::build_configured_client(std::move(homeserver), std::move(folder), key);
  if (!built.ok()) co_return std::move(built).error();
  auto client = std::move(*built);

  auto supported = co_await oauth::probe_sss_support(*client);
  if (!supported.ok()) co_return std::move(supported).error();

  auto session = co_await client->login_password(std::move(user), password, oauth::build_device_display_name());
  if (!session.ok()) co_return std::move(session).error().with_context(std::string(kLoginFailed));
  co_return client;
}

}  // namespace morvane_sdk_ffi::password_login
