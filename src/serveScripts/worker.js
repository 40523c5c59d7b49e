// The shared worker of the preview, /__pavimero/worker.js: one event stream
// for every tab of a browser. A tab that joins while the last build is
// stopped is shown why at once; one whose page is older than the last good
// build, or from another server run, is brought up to date.
var tabs = [], stopped = null, built = -1, run = null;
function tell(tab, message) { tab.port.postMessage(message); }
function refreshOlder() {
  tabs.forEach(function (tab) {
    if (tab.page < built || (run !== null && tab.run !== run)) {
      tell(tab, {kind: "reload", data: built + " " + run});
    }
  });
}
function heard(data) {
  var words = data.split(" ");
  built = Number(words[0]);
  run = words[1] || "";
}
var events = new EventSource("/__pavimero/events");
events.addEventListener("hello", function (e) { heard(e.data); refreshOlder(); });
["reload", "css", "failed"].forEach(function (kind) {
  events.addEventListener(kind, function (e) {
    var message = {kind: kind, data: e.data};
    stopped = kind === "failed" ? message : null;
    if (kind !== "failed") heard(e.data);
    tabs.forEach(function (tab) { tell(tab, message); });
  });
});
onconnect = function (e) {
  var tab = {port: e.ports[0], page: Infinity};
  tabs.push(tab);
  tab.port.onmessage = function (m) {
    if (m.data === "gone") {
      tabs.splice(tabs.indexOf(tab), 1);
    } else {
      tab.page = m.data.page;
      tab.run = m.data.run;
      refreshOlder();
    }
  };
  if (stopped) tell(tab, stopped);
  tab.port.start();
};
