// The page's end of the preview's reload channel, served as
// /__pavimero/reload.js, which every page the preview serves names.
//
// Tabs share one event stream through a shared worker (worker.js), because a
// browser holds at most six connections to one host and a stream per tab
// would starve the seventh; a browser without shared workers opens its own
// stream. Each page knows the number of the good build it was served after
// and the server run that served it, from the address of this script, so a
// tab that joins after a build's event, or finds another server on
// reconnecting (one restarted counts its builds from 1 again), is brought up
// to date all the same. A build's events carry "BUILD RUN".
//
// After a build that changed only pages, a page with no script of its own
// is brought up to date in place when a fresh load would give the same: the
// new page is fetched, and its body and the attributes of its <html> put in,
// which is quicker than a reload and keeps the scroll position. It reloads
// instead when the head or the doctype differ, for XHTML, a frameset, a
// declarative shadow root or <noscript> (which a fetched page reads as if
// scripts were off), and after a build that changed other files too
// ("full").
(function () {
  var me = new URL(document.currentScript.src);
  var page = Number(me.searchParams.get("page")), run = me.searchParams.get("run") || "";
  var worker = null;
  function closeOverlay() {
    var box = document.getElementById("pavimero-overlay");
    if (box) box.remove();
  }
  function overlay(text) {
    closeOverlay();
    var box = document.createElement("div");
    box.id = "pavimero-overlay";
    box.style.cssText = "position:fixed;inset:0;margin:0;padding:2em;overflow:auto;" +
      "z-index:2147483647;background:rgba(40,0,0,.94);color:#fff;font:14px/1.5 monospace";
    var close = document.createElement("button");
    close.textContent = "\u00d7";
    close.title = "Close (Escape)";
    close.style.cssText = "position:sticky;top:0;float:right;font:24px/1 sans-serif;" +
      "color:#fff;background:none;border:0;cursor:pointer";
    close.onclick = closeOverlay;
    var message = document.createElement("pre");
    message.style.cssText = "margin:0;white-space:pre-wrap;font:inherit";
    message.textContent = text;
    box.append(close, message);
    (document.body || document.documentElement).appendChild(box);
  }
  addEventListener("keydown", function (e) { if (e.key === "Escape") closeOverlay(); });
  function ownUrl(href, base) {
    try { return new URL(href, base).origin === location.origin; } catch (e) { return false; }
  }
  // Whether `element`, a <link> of a stylesheet or a <style>, is of this
  // page's own origin, or imports a sheet of it: another origin's (a CDN's)
  // no build changes.
  function ownStyles(element) {
    if (element.tagName === "LINK") return ownUrl(element.href, location.href);
    var rules;
    try { rules = element.sheet && element.sheet.cssRules; } catch (e) { return false; }
    for (var i = 0; rules && i < rules.length; i++) {
      if (rules[i] instanceof CSSImportRule && ownUrl(rules[i].href, location.href)) return true;
    }
    return false;
  }
  // Each own sheet is put anew beside the old one, the same element with the
  // same address, which the browser asks for again (every file is served
  // with no-cache) with each sheet it imports, a changed one in full and any
  // other as 304; the old one goes once the new one has loaded, so the page
  // is never without its styles, and the page stays as it was written.
  function swapStyles() {
    document.querySelectorAll('link[rel~="stylesheet"], style').forEach(function (old) {
      if (!ownStyles(old)) return;
      var next = old.cloneNode(true);
      next.onload = next.onerror = function () {
        next.onload = next.onerror = null;
        old.remove();
      };
      old.after(next);
    });
  }
  function hasOwnCode(doc) {
    var all = doc.querySelectorAll("*");
    for (var i = 0; i < all.length; i++) {
      if (all[i].tagName === "SCRIPT" && !all[i].hasAttribute("data-pavimero")) return true;
      for (var a = 0; a < all[i].attributes.length; a++) {
        if (all[i].attributes[a].name.slice(0, 2) === "on") return true;
      }
    }
    return false;
  }
  function doctypeOf(doc) {
    var d = doc.doctype;
    return d ? d.name + " " + d.publicId + " " + d.systemId : "";
  }
  function cannotSwap(doc) {
    if (doc.querySelector("frameset, noscript, template[shadowrootmode]")) return true;
    var all = doc.querySelectorAll("*");
    for (var i = 0; i < all.length; i++) if (all[i].shadowRoot) return true;
    return false;
  }
  function takeAttributes(from, to) {
    // All of them, in the new order, as a fresh load has them.
    Array.from(to.attributes).forEach(function (a) { to.removeAttribute(a.name); });
    Array.from(from.attributes).forEach(function (a) { to.setAttribute(a.name, a.value); });
  }
  function headOf(doc) {
    var head = doc.head.cloneNode(true);
    head.querySelectorAll("title, script[data-pavimero]").forEach(function (e) { e.remove(); });
    return head.innerHTML;
  }
  function fresh(build, from) {
    if (hasOwnCode(document) || document.contentType !== "text/html" || cannotSwap(document)) {
      return location.reload();
    }
    fetch(location.href, {cache: "no-store"}).then(function (response) {
      if (!response.ok) throw new Error(response.status);
      return response.text();
    }).then(function (html) {
      var next = new DOMParser().parseFromString(html, "text/html");
      if (hasOwnCode(next) || headOf(next) !== headOf(document) ||
          doctypeOf(next) !== doctypeOf(document) || cannotSwap(next)) {
        return location.reload();
      }
      document.title = next.title;
      takeAttributes(next.documentElement, document.documentElement);
      document.body.replaceWith(next.body);
      page = build;
      run = from;
    }).catch(function () { location.reload(); });
  }
  function on(kind, data) {
    if (kind === "failed") return overlay(data);
    var words = String(data).split(" "), build = Number(words[0]), from = words[1] || "";
    if (kind === "reload" && words[2] === "full") {
      location.reload();
    } else if (kind === "reload" || (kind === "hello" && (build > page || from !== run))) {
      fresh(build, from);
    } else if (kind === "css") {
      page = build;
      swapStyles();
    }
  }
  if (window.SharedWorker) {
    worker = new SharedWorker("/__pavimero/worker.js");
    worker.port.onmessage = function (e) { on(e.data.kind, e.data.data); };
    worker.port.start();
    worker.port.postMessage({page: page, run: run});
    addEventListener("pagehide", function () { worker.port.postMessage("gone"); });
  } else {
    var events = new EventSource("/__pavimero/events");
    ["hello", "reload", "css", "failed"].forEach(function (kind) {
      events.addEventListener(kind, function (e) { on(kind, e.data); });
    });
  }
})();
