#include <gtest/gtest.h>

#include <map>

#include "matrix/http/proxy.hpp"
#include "matrix/http/url_parts.hpp"

namespace matrix::http {
namespace {

EnvLookup env_of(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct ProxyCase {
  const char* name;
  std::map<std::string, std::string, std::less<>> env;
  const char* url;
  std::optional<std::string> expected;
};

TEST(ProxyFromEnvironment, PicksTheVariableForTheSchemeAndHonoursNoProxy) {
  const std::string P = "http://proxy:3128";
  const std::string Q = "http://other:8080";
  const ProxyCase cases[] = {
      {"nothing set", {}, "https://matrix.org/x", std::nullopt},
      {"lower-case https", {{"https_proxy", P}}, "https://matrix.org/x", P},
      {"upper-case https", {{"HTTPS_PROXY", P}}, "https://matrix.org/x", P},
      {"lower case wins", {{"https_proxy", P}, {"HTTPS_PROXY", Q}}, "https://matrix.org/x", P},
      {"empty lower case falls through", {{"https_proxy", ""}, {"HTTPS_PROXY", Q}}, "https://matrix.org/x", Q},
      {"upper-case HTTP_PROXY honoured", {{"HTTP_PROXY", P}}, "http://matrix.org/x", P},
      {"lower-case http", {{"http_proxy", P}}, "http://matrix.org/x", P},
      {"http variable not used for https", {{"http_proxy", P}}, "https://matrix.org/x", std::nullopt},
      {"https variable not used for http", {{"HTTPS_PROXY", P}}, "http://matrix.org/x", std::nullopt},
      {"all_proxy as fallback", {{"ALL_PROXY", Q}}, "https://matrix.org/x", Q},
      {"scheme variable beats all_proxy", {{"all_proxy", Q}, {"HTTPS_PROXY", P}}, "https://matrix.org/x", P},
      {"NO_PROXY star", {{"HTTPS_PROXY", P}, {"NO_PROXY", "*"}}, "https://matrix.org/x", std::nullopt},
      {"no_proxy exact host", {{"https_proxy", P}, {"no_proxy", "matrix.org"}}, "https://matrix.org/x", std::nullopt},
      {"bare domain covers subdomains", {{"https_proxy", P}, {"no_proxy", "example.org"}},
       "https://hs.example.org/x", std::nullopt},
      {"dotted domain covers subdomains", {{"https_proxy", P}, {"no_proxy", ".example.org"}},
       "https://a.b.example.org/x", std::nullopt},
      {"dotted domain covers the domain", {{"https_proxy", P}, {"no_proxy", ".example.org"}},
       "https://example.org/x", std::nullopt},
      {"suffix must end at a dot", {{"https_proxy", P}, {"no_proxy", "example.org"}}, "https://badexample.org/x", P},
      {"list with spaces and case", {{"https_proxy", P}, {"NO_PROXY", "localhost, Example.ORG ,10.0.0.1"}},
       "https://HS.example.org/x", std::nullopt},
      {"host with a port in the URL", {{"https_proxy", P}, {"no_proxy", "example.org"}},
       "https://example.org:8448/x", std::nullopt},
      {"entry port must match", {{"https_proxy", P}, {"no_proxy", "example.org:8448"}},
       "https://example.org/x", P},
      {"entry port matching", {{"https_proxy", P}, {"no_proxy", "example.org:8448"}},
       "https://example.org:8448/x", std::nullopt},
      {"entry port against the default port", {{"http_proxy", P}, {"no_proxy", "example.org:80"}},
       "http://example.org/x", std::nullopt},
      {"IP address exact", {{"http_proxy", P}, {"no_proxy", "127.0.0.1"}}, "http://127.0.0.1:8008/x", std::nullopt},
      {"IP addresses do not suffix-match", {{"http_proxy", P}, {"no_proxy", "0.0.1"}}, "http://10.0.0.1/x", P},
      {"IPv6 literal", {{"http_proxy", P}, {"no_proxy", "::1"}}, "http://[::1]:8008/x", std::nullopt},
      {"user info ignored", {{"https_proxy", P}, {"no_proxy", "example.org"}}, "https://u:p@example.org/x",
       std::nullopt},
      {"lower-case no_proxy wins", {{"https_proxy", P}, {"no_proxy", "other.org"}, {"NO_PROXY", "example.org"}},
       "https://example.org/x", P},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxy_from_environment(c.url, env_of(c.env)), c.expected);
  }
}

TEST(RedactUrl, DropsCredentialsQueryAndFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://hs.example.org/_matrix/client/v3/sync?access_token=secret&since=1",
       "https://hs.example.org/_matrix/client/v3/sync"},
      {"https://user:pw@hs.example.org:8448/path#frag", "https://hs.example.org:8448/path"},
      {"http://hs.example.org", "http://hs.example.org"},
      {"https://hs.example.org/a@b?x=1", "https://hs.example.org/a@b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_url(in), out) << in;

  EXPECT_EQ(redact_urls_in_text("Could not fetch 'https://a.org/x?token=s3cret' (redirect from "
                                "http://u:pw@b.org/y?k=v): refused"),
            "Could not fetch 'https://a.org/x' (redirect from http://b.org/y): refused");
}

}  // namespace
}  // namespace matrix::http
