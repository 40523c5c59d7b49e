// The shared worker of the preview, /__pavimero/worker.js: one event stream
// for every tab of a browser. A tab that joins while the last build is
// stopped is shown why at once; one whose page is older than the last good
// build, or from another server run, is brought up to date.
//
// The worker keeps, for each tab, the build its page is as of: a tab told
// of a build is as of that build from then on, so each build reaches each
// tab once, however many tabs join or answer meanwhile. It keeps the last
// builds' events of this server run too, so that a tab that joins after a
// build that its page missed is told what that build changed; one it has
// nothing for, or from another run, reloads.
var tabs = [], stopped = null, built = -1, run = null, history = [];
var historyLimit = 64;
function tell(tab, message) { tab.port.postMessage(message); }
// A build's event data, "BUILD RUN" and its changed files a line each, as
// {build, run, all, files}.
function parse(data) {
  var lines = String(data).split("\n"), words = lines[0].split(" ");
  return {build: Number(words[0]), run: words[1] || "", all: words[2] === "all",
          files: lines.slice(1)};
}
// What `tab` has missed, as one event: every file of the builds since its
// page, or all of them when the worker heard none of those builds.
function missed(tab) {
  var since = history.filter(function (event) { return event.build > tab.page; });
  var known = since.length > 0 && since[0].build === tab.page + 1;
  var files = [];
  since.forEach(function (event) {
    if (event.all) known = false;
    event.files.forEach(function (file) { if (files.indexOf(file) < 0) files.push(file); });
  });
  var words = built + " " + run;
  return {kind: "built", data: known ? [words].concat(files).join("\n") : words + " all"};
}
// Tells `tab` what it has missed when its page is older than the last good
// build, or from another server run; nothing while the stream is down, when
// the worker knows of no run.
function bringUp(tab) {
  if (run === null || !tab.joined) return;
  if (tab.run !== run) {
    tell(tab, {kind: "built", data: built + " " + run + " all"});
  } else if (tab.page < built) {
    tell(tab, missed(tab));
  }
  tab.page = Math.max(tab.page, built);
  tab.run = run;
}
var events = new EventSource("/__pavimero/events");
// A stream that ended says nothing of the server that comes next (one
// restarted, stopped or not): what it said before is forgotten.
events.addEventListener("error", function () {
  run = null;
  stopped = null;
});
events.addEventListener("hello", function (e) {
  var hello = parse(e.data);
  if (hello.run !== run) history = [];
  built = hello.build;
  run = hello.run;
  stopped = null;  // the greeting says so again when the build is stopped
  tabs.forEach(bringUp);
});
events.addEventListener("built", function (e) {
  var event = parse(e.data);
  if (event.run !== run) history = [];
  history.push(event);
  if (history.length > historyLimit) history.shift();
  built = event.build;
  run = event.run;
  stopped = null;
  tabs.forEach(bringUp);
});
events.addEventListener("failed", function (e) {
  stopped = {kind: "failed", data: e.data};
  tabs.forEach(function (tab) { tell(tab, stopped); });
});
onconnect = function (e) {
  var tab = {port: e.ports[0], page: Infinity, run: null, joined: false};
  tabs.push(tab);
  tab.port.onmessage = function (m) {
    if (m.data === "gone") {
      tabs.splice(tabs.indexOf(tab), 1);
    } else {
      tab.page = m.data.page;
      tab.run = m.data.run;
      tab.joined = true;
      bringUp(tab);
    }
  };
  if (stopped) tell(tab, stopped);
  tab.port.start();
};
