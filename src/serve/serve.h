// serve: the preview server of `pavimero serve`. It runs as a program of its
// own, pavimero-serve, so that the build never loads the network library.
//
// It listens first (a port in use ends it with status 2 before any build),
// builds the site, serves ./webOutput over HTTP and watches ./webInput and
// the project folder. A burst of changes, once quiet for about 20 ms (and
// at least every 500 ms while changes go on), is one rebuild; a change
// during a build gives one more after it. Each build is a child process
// running pavimero with the serve command's build options, so a build that
// stops never ends the server: the files stay as it left them, its output
// is passed on as it arrives, and the open pages show why it stopped over
// the page until the next good build. A good one tells the pages which files
// it changed, and each page updates when it, or a file it uses, is one.
//
// Every connection is served on one thread, asynchronously; none holds a
// thread. Files are served from a descriptor opened beneath ./webOutput,
// in pieces, never read whole; files on disk are never changed. SIGINT,
// SIGTERM or SIGHUP (unless ignored when it started, as under nohup) ends it with status 0 at once,
// and a running build with it: its whole process group is told to end, and killed after 200 ms;
// a server killed outright takes its build with it. A build that cannot start is tried again a
// second later.
//
// It is a preview for one author's machine, not a production server.
#pragma once

#include <string>
#include <vector>

namespace pavimero {

struct ServeOptions {
  std::string bind = "127.0.0.1";
  int port = 8080;                     // 0: any free port
  std::string builder;                 // the pavimero program that each build runs
  std::vector<std::string> buildArgs;  // its words: the serve command's build options
};

// Runs the server until it is told to stop; returns the exit status: 0 after
// a stop, 2 when it could not start.
int serveSite(const ServeOptions& options);

}  // namespace pavimero
