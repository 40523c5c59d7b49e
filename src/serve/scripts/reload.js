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
// A good build's event names the files it changed (see builtEventData in
// serveHttp.h), and a tab is touched only when its page or a file its page
// uses changed: a file it asked for (resource timing: stylesheets and what
// they import, images, fonts, scripts, what its scripts fetched) or that its
// elements name. Its stylesheets alone: they are renewed in place. Its page
// (and perhaps its stylesheets): a page with no script of its own is
// brought up to date in place when a fresh load would give the same: the
// new page is fetched, and its body, the attributes of its <html> and
// <head>, its titles' text and what lies around them put in, which is
// quicker than a reload and keeps the scroll position; it reloads instead
// when the head or the doctype differ, for XHTML, a frameset, a declarative
// shadow root or <noscript> (which a fetched page reads as if scripts were
// off). Any other file it uses, or a build that cannot say what it changed
// ("all"): it reloads.
(function () {
  var me = new URL(document.currentScript.src);
  var page = Number(me.searchParams.get("page")), run = me.searchParams.get("run") || "";
  var worker = null;
  // Every file the page asks for is counted, not only the first 250.
  if (performance.setResourceTimingBufferSize) performance.setResourceTimingBufferSize(100000);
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
  // What must be the same for a swap: the head, but the text of its titles.
  function headOf(doc) {
    var head = doc.head.cloneNode(true);
    head.querySelectorAll("script[data-pavimero]").forEach(function (e) { e.remove(); });
    head.querySelectorAll("title").forEach(function (e) { e.textContent = ""; });
    return head.innerHTML;
  }
  // The children of `from` other than `fromKept` (the doctype and <html> of
  // a document, the head and body of <html>) put into `to` in their places
  // around `toKept`, in place of the ones it had: comments, white space.
  function takeOthers(from, fromKept, to, toKept) {
    Array.from(to.childNodes).forEach(function (n) { if (toKept.indexOf(n) < 0) n.remove(); });
    var at = 0;  // the kept nodes before it
    Array.from(from.childNodes).forEach(function (n) {
      var kept = fromKept.indexOf(n);
      if (kept >= 0) {
        at = kept + 1;
        return;
      }
      var before = null;
      for (var i = at; i < toKept.length && !before; i++) {
        if (toKept[i] && toKept[i].parentNode === to) before = toKept[i];
      }
      to.insertBefore(document.importNode(n, true), before);
    });
  }
  // The file of ./webOutput that the address `href` names, as the path of
  // its address decoded ("/blog/index.html" for "/blog/"); null for another
  // origin's, or the preview's own.
  function fileOf(href) {
    var url;
    try { url = new URL(href, location.href); } catch (e) { return null; }
    if (url.origin !== location.origin) return null;
    var path = url.pathname;
    if (path.slice(-1) === "/") path += "index.html";
    try { path = decodeURIComponent(path); } catch (e) { /* as it is */ }
    return path.indexOf("/__pavimero/") === 0 ? null : path;
  }
  // The files this page uses: whatever it asked for and whatever its
  // elements and its stylesheets name; frames are pages of their own, which
  // update themselves.
  function usedFiles() {
    var used = {};
    function add(href) {
      var file = href ? fileOf(href) : null;
      if (file) used[file] = true;
    }
    performance.getEntriesByType("resource").forEach(function (entry) {
      if (entry.initiatorType !== "iframe" && entry.initiatorType !== "frame") add(entry.name);
    });
    document.querySelectorAll("img, script, video, audio, source, track, embed, input, object, " +
                              "link, image, use").forEach(function (element) {
      var tag = element.localName;
      if (tag === "link") {
        if (/(^|\s)(stylesheet|icon|apple-touch-icon|preload|modulepreload|manifest)(\s|$)/i
            .test(element.rel)) add(element.href);
        return;
      }
      add(element.getAttribute("src"));
      add(element.getAttribute("poster"));
      add(element.getAttribute("data"));
      add(element.getAttribute("href"));
      (element.getAttribute("srcset") || "").split(",").forEach(function (candidate) {
        add(candidate.trim().split(/\s+/)[0]);
      });
    });
    function addSheet(sheet) {
      if (!sheet) return;
      add(sheet.href);
      var rules;
      try { rules = sheet.cssRules; } catch (e) { return; }  // another origin's
      for (var i = 0; i < rules.length; i++) {
        if (rules[i] instanceof CSSImportRule) addSheet(rules[i].styleSheet);
      }
    }
    Array.from(document.styleSheets).forEach(addSheet);
    return used;
  }
  // A page that got 404 shows ./webOutput/404.html, which it uses too.
  function notFound() {
    var entry = performance.getEntriesByType("navigation")[0];
    return !!entry && entry.responseStatus === 404;
  }
  // The page anew: its body swapped in place when that gives what a fresh
  // load gives, else a reload; its styles too when `styles`.
  function fresh(styles) {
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
      // Each title's text as it is written (document.title would collapse
      // its white space, or make a title where there is none).
      var titles = next.head.querySelectorAll("title");
      document.head.querySelectorAll("title").forEach(function (title, i) {
        title.textContent = titles[i].textContent;
      });
      takeAttributes(next.documentElement, document.documentElement);
      takeAttributes(next.head, document.head);
      takeOthers(next, [next.doctype, next.documentElement],
                 document, [document.doctype, document.documentElement]);
      takeOthers(next.documentElement, [next.head, next.body],
                 document.documentElement, [document.head, document.body]);
      document.body.replaceWith(next.body);
      if (styles) swapStyles();
    }).catch(function () { location.reload(); });
  }
  function built(data) {
    var lines = String(data).split("\n"), words = lines[0].split(" ");
    page = Number(words[0]);
    run = words[1] || "";
    closeOverlay();
    if (words[2] === "all") return location.reload();
    var own = fileOf(location.href), used = usedFiles(), mine = false, styles = false;
    for (var i = 1; i < lines.length; i++) {
      var file = lines[i];
      try { file = decodeURIComponent(file); } catch (e) { /* as it is */ }
      if (file === own || (file === "/404.html" && notFound())) {
        mine = true;
      } else if (used[file]) {
        if (!/\.css$/i.test(file)) return location.reload();
        styles = true;
      }
    }
    if (mine) {
      fresh(styles);
    } else if (styles) {
      swapStyles();
    }
  }
  function on(kind, data) {
    if (kind === "failed") return overlay(data);
    if (kind === "built") return built(data);
    // The hello of a stream of its own: a page from before the last good
    // build, or from another server run, missed what it cannot know.
    var words = String(data).split(" ");
    if (Number(words[0]) > page || (words[1] || "") !== run) location.reload();
  }
  if (window.SharedWorker) {
    worker = new SharedWorker("/__pavimero/worker.js");
    worker.port.onmessage = function (e) { on(e.data.kind, e.data.data); };
    worker.port.start();
    worker.port.postMessage({page: page, run: run});
    addEventListener("pagehide", function () { worker.port.postMessage("gone"); });
  } else {
    var events = new EventSource("/__pavimero/events");
    ["hello", "built", "failed"].forEach(function (kind) {
      events.addEventListener(kind, function (e) { on(kind, e.data); });
    });
  }
})();
