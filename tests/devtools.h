// devtools: one tab of a headless Chromium, driven over the DevTools
// protocol (its HTTP endpoint and a WebSocket), for tests that read what a
// page shows. Every call waits 20 seconds at most; a failure is an empty
// answer, never an exception.
#pragma once

#include <memory>
#include <string>

namespace pavimero {

class DevToolsTab {
 public:
  // Opens `url` in a new tab of the browser whose DevTools listen on `port`
  // of 127.0.0.1.
  DevToolsTab(int port, const std::string& url);
  ~DevToolsTab();
  DevToolsTab(const DevToolsTab&) = delete;
  DevToolsTab& operator=(const DevToolsTab&) = delete;

  bool opened() const;
  // The value of the JavaScript `expression` in the tab's page, which must
  // give a string (JSON.stringify(...) for anything else); empty when it
  // could not be had.
  std::string evaluate(const std::string& expression);

 private:
  struct Connection;
  int port_;
  std::string id_;
  std::unique_ptr<Connection> connection_;
  int nextCall_ = 1;
};

}  // namespace pavimero
