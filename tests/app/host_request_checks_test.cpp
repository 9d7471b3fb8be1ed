// The test host serves a real vault over HTTP on 127.0.0.1, so it must refuse what a web page of
// another site could send it from a browser on the same machine.
#include <gtest/gtest.h>

#include <string>

#include "host_helpers.h"

namespace zk::test {
namespace {

class HostRequestChecks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.running()) << host_.startup_error(); }

  std::string own() const { return "127.0.0.1:" + std::to_string(host_.port()); }

  HttpReply post(const std::string& path, const std::string& headers, const std::string& body) {
    return host_.send_raw("POST " + path + " HTTP/1.1\r\n" + headers +
                          "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body);
  }

  TestHost host_;
};

TEST_F(HostRequestChecks, RefusesForeignOriginsHostsAndBodies) {
  const std::string invoke = R"({"cmd":"open_vault","args":{}})";
  const std::string json = "Content-Type: application/json\r\n";
  const struct {
    std::string headers;
    int status;
  } cases[] = {
      // what a page of another site can send without a preflight
      {"Host: " + own() + "\r\nOrigin: http://evil.example\r\nContent-Type: text/plain\r\n", 403},
      {"Host: " + own() + "\r\nOrigin: http://evil.example\r\n" + json, 403},
      {"Host: " + own() + "\r\nOrigin: null\r\n" + json, 403},
      // the same origin name on another port is another origin
      {"Host: " + own() + "\r\nOrigin: http://127.0.0.1:1\r\n" + json, 403},
      // DNS rebinding: the right address under another name
      {"Host: evil.example:" + std::to_string(host_.port()) + "\r\n" + json, 403},
      {"Host: localhost:" + std::to_string(host_.port()) + "\r\n" + json, 403},
      // no body type, or another one
      {"Host: " + own() + "\r\n", 415},
      {"Host: " + own() + "\r\nContent-Type: text/plain\r\n", 415},
      {"Host: " + own() + "\r\nContent-Type: application/x-www-form-urlencoded\r\n", 415},
  };
  for (const auto& c : cases) {
    const HttpReply reply = post("/invoke", c.headers, invoke);
    EXPECT_EQ(reply.status, c.status) << c.headers;
  }
  EXPECT_EQ(post("/dialogs", "Host: " + own() + "\r\nOrigin: http://evil.example\r\n" + json,
                 R"(["/tmp/x"])")
                .status,
            403);
  EXPECT_EQ(
      host_.send_raw("GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n").status,
      403);
  // None of them ran: the data is still locked.
  EXPECT_EQ(expect_error(host_.invoke("list_items", R"({"category":"photo"})")), "应用未解锁");
}

TEST_F(HostRequestChecks, ServesItsOwnPagesAndLocalClients) {
  const std::string invoke = R"({"cmd":"get_auth_state","args":{}})";
  for (const std::string& headers :
       {"Host: " + own() + "\r\nOrigin: http://" + own() + "\r\nContent-Type: application/json\r\n",
        "Host: " + own() + "\r\nContent-Type: application/json; charset=utf-8\r\n",
        "Host: " + own() + "\r\nContent-Type: Application/JSON\r\n"}) {
    const HttpReply reply = post("/invoke", headers, invoke);
    EXPECT_EQ(reply.status, 200) << headers;
    EXPECT_EQ(reply.body, R"({"has_password":false})");
  }
  EXPECT_EQ(host_.get("/").status, 200);
}

}  // namespace
}  // namespace zk::test
