/*
 * Opens a browser tab through the DevTools port on this machine and evaluates JavaScript in it.
 * The constructor asks for the tab over HTTP, then connects a websocket to the path the browser
 * names. evaluate sends one call at a time over that socket and reads until its answer comes; the
 * destructor drops the socket and asks over HTTP to close the tab. A network failure shows as an
 * empty string or a tab that is not opened.
 */
#include "devtools.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

namespace pavimero {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = net::ip::tcp;

namespace {

// Reads on `socket` give up after 20 seconds, so that a browser that never
// answers fails the test instead of holding it, and a busy one still can.
void limitWaits(tcp::socket& socket) {
  timeval limit{20, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// The body of the DevTools endpoint's answer to `method` `target`; empty on
// failure.
std::string askEndpoint(net::io_context& io, int port, http::verb method,
                        const std::string& target) {
  beast::error_code ec;
  tcp::socket socket(io);
  socket.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return {};
  limitWaits(socket);
  // Beast writes HTTP/1.1 as 11, and that version requires the host field set below.
  http::request<http::empty_body> request(method, target, 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(socket, request, ec);
  if (ec) return {};
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response, ec);
  if (ec || response.result() != http::status::ok) return {};
  return response.body();
}

}  // namespace

// Keeps the context next to the stream that runs on it. io has to stay declared first: it is built
// before the socket and destroyed after it.
struct DevToolsTab::Connection {
  net::io_context io;
  beast::websocket::stream<tcp::socket> socket{io};
};

DevToolsTab::DevToolsTab(int port, const std::string& url) : port_(port) {
  net::io_context io;
  std::string opened = askEndpoint(io, port, http::verb::put, "/json/new?" + url);
  beast::error_code ec;
  json::value tab = json::parse(opened, ec);
  if (ec || !tab.is_object() || !tab.as_object().contains("webSocketDebuggerUrl")) return;
  // Kept before the websocket is tried, so the destructor still closes the tab when a later step
  // returns early.
  id_ = json::value_to<std::string>(tab.at("id"));
  std::string address = json::value_to<std::string>(tab.at("webSocketDebuggerUrl"));
  std::size_t path = address.find("/devtools/");
  if (path == std::string::npos) return;
  auto connection = std::make_unique<Connection>();
  auto& socket = beast::get_lowest_layer(connection->socket);
  socket.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return;
  limitWaits(socket);
  connection->socket.handshake("127.0.0.1:" + std::to_string(port), address.substr(path), ec);
  if (ec) return;
  // Set only after the handshake, so opened() is true only for a tab that can take calls.
  connection_ = std::move(connection);
}

DevToolsTab::~DevToolsTab() {
  if (id_.empty()) return;
  connection_.reset();
  net::io_context io;
  (void)askEndpoint(io, port_, http::verb::get, "/json/close/" + id_);
}

bool DevToolsTab::opened() const { return connection_ != nullptr; }

// The expression has to yield a string, or a promise of one, which is awaited. A number, a thrown
// error and a lost connection all come back as the empty string.
std::string DevToolsTab::evaluate(const std::string& expression) {
  if (!connection_) return {};
  int call = nextCall_++;
  json::object params{{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}};
  json::object message{{"id", call}, {"method", "Runtime.evaluate"}, {"params", params}};
  beast::error_code ec;
  connection_->socket.write(net::buffer(json::serialize(message)), ec);
  if (ec) return {};
  // Events of the tab may come first; the answer carries the call's id.
  for (;;) {
    beast::flat_buffer buffer;
    connection_->socket.read(buffer, ec);
    if (ec) return {};
    json::value answer = json::parse(beast::buffers_to_string(buffer.data()), ec);
    if (ec || !answer.is_object()) return {};
    const json::object& fields = answer.as_object();
    // Skips events, which have no id, and an answer to another call.
    if (!fields.contains("id") || fields.at("id") != call) continue;
    // The outer result belongs to the protocol's answer, the inner one describes the value the
    // expression gave.
    const json::value* value = answer.find_pointer("/result/result/value", ec);
    if (value == nullptr || !value->is_string()) return {};
    return std::string(value->as_string());
  }
}

}  // namespace pavimero
