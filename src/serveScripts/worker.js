// The shared worker of the preview, /__pavimero/worker.js: one event stream
// for every tab of a browser. A tab that joins while the last build is
// stopped is shown why at once; one whose page is older than the last good
// build, or from another server run, is brought up to date.
//
// The worker keeps, for each tab, the build its page is as of: a tab told
// of a build is as of that build from then on, so each build reaches each
// tab once, however many tabs join or answer meanwhile.
var tabs = [], stopped = null, built = -1, run = null;
function tell(tab, message) { tab.port.postMessage(message); }
// Tells `tab` of the last good build when its page is older, or from
// another server run; nothing while the stream is down, when the worker
// knows of no run.
function bringUp(tab, message) {
  if (run === null) return;
  if (tab.run !== run || tab.page < built) {
    tell(tab, tab.run === run ? message : {kind: "reload", data: built + " " + run});
  }
  tab.page = Math.max(tab.page, built);
  tab.run = run;
}
function heard(data) {
  var words = data.split(" ");
  built = Number(words[0]);
  run = words[1] || "";
}
var events = new EventSource("/__pavimero/events");
// A stream that ended says nothing of the server that comes next (one
// restarted, stopped or not): what it said before is forgotten.
events.addEventListener("error", function () {
  run = null;
  stopped = null;
});
events.addEventListener("hello", function (e) {
  heard(e.data);
  stopped = null;  // the greeting says so again when the build is stopped
  tabs.forEach(function (tab) { bringUp(tab, {kind: "reload", data: e.data}); });
});
["reload", "css", "failed"].forEach(function (kind) {
  events.addEventListener(kind, function (e) {
    var message = {kind: kind, data: e.data};
    stopped = kind === "failed" ? message : null;
    if (kind === "failed") return tabs.forEach(function (tab) { tell(tab, message); });
    heard(e.data);
    tabs.forEach(function (tab) { bringUp(tab, message); });
  });
});
onconnect = function (e) {
  var tab = {port: e.ports[0], page: Infinity, run: null};
  tabs.push(tab);
  tab.port.onmessage = function (m) {
    if (m.data === "gone") {
      tabs.splice(tabs.indexOf(tab), 1);
    } else {
      tab.page = m.data.page;
      tab.run = m.data.run;
      bringUp(tab, {kind: "reload", data: built + " " + run});
    }
  };
  if (stopped) tell(tab, stopped);
  tab.port.start();
};
