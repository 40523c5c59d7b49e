// serve: the preview server of `pavimero serve`. It runs as a program of its
// own, pavimero-serve, so that the build never loads the HTTP library (and
// the TLS libraries it brings), which would cost every build milliseconds.
//
// It builds the site, serves ./webOutput over HTTP, watches ./webInput (all
// of it, folders made later included) and rebuilds about 100 ms after the
// last change of a burst. Each build runs as a child process (pavimero with
// no arguments), so a build that stops never ends the server: the files
// stay as the stopped build left them, the child's output is passed on as it
// arrives, and the browser shows the stop message over the page until the
// next good build. HTML responses carry a small script that reloads the page
// after each good build (Server-Sent Events); files on disk are never
// changed. Requests reach only files inside ./webOutput. Ctrl-C (SIGINT) or
// SIGTERM ends it cleanly.
#pragma once

#include <string>
#include <vector>

struct ServeOptions {
  std::string bind = "127.0.0.1";
  int port = 8080;                     // 0: any free port
  std::string builder;                 // the pavimero program that each build runs
  std::vector<std::string> buildArgs;  // its words: the serve command's build options
};

// Runs the server until it is told to stop; returns the exit status: 0 after
// a clean stop, 2 when it could not start.
int serveSite(const ServeOptions& options);

// How one build went: its standard error when it stopped, or why it could
// not run.
struct BuildOutcome {
  bool ok = false;
  std::string failure;
};

// Runs `builder` with `args` as a child process, passing its standard
// output and error on as they arrive, and waits for it. A build that cannot
// start (no pipe, no fork) is a failure that says why.
BuildOutcome runBuildProcess(const std::string& builder, const std::vector<std::string>& args = {});

// The Content-Type for a file name, by its extension.
std::string contentTypeFor(const std::string& name);

// `page` with the live-reload script put before its last "</body>", or at
// its end when it has none.
std::string withReloadScript(const std::string& page);
