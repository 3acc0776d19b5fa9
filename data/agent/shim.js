// Gives the page the embedded browser's two channels when the page is served
// by the program's loopback bridge instead (an ordinary browser tab):
//   window.chrome.webview.postMessage(text)  ->  POST ../bridge/post, one at a
//                                               time, so they arrive in order;
//   native page calls                        <-  an event stream, each event's
//                                               data being one call text.
// agent.htm loads this file only when window.chrome.webview does not exist.
(function () {
  "use strict";
  if (window.chrome && window.chrome.webview) return;

  var base = "../bridge/";
  // Pages other than the chat page (settings.htm) have a channel of their own
  // on the bridge, named after the page's file.
  var pageName = (location.pathname.split("/").pop() || "").replace(/\.html?$/i, "");
  var pageQuery = pageName && pageName !== "agent" ? "page=" + encodeURIComponent(pageName) : "";
  var outbox = [];
  var sending = false;
  var listeners = [];

  function send() {
    if (sending || outbox.length === 0) return;
    sending = true;
    var item = outbox[0];
    fetch(base + "post" + (pageQuery ? "?" + pageQuery : ""), {
      method: "POST",
      body: item.text,
      headers: { "Content-Type": "text/plain;charset=UTF-8" },
      cache: "no-store",
      credentials: "same-origin"
    }).then(function () {
      outbox.shift();
    }, function () {
      // The bridge did not answer at all (not an HTTP refusal): try again a
      // couple of times, keeping the order, then give the message up.
      if (++item.tries >= 3) outbox.shift();
      return new Promise(function (done) { setTimeout(done, 300); });
    }).then(function () {
      sending = false;
      send();
    });
  }

  function postMessage(message) {
    var text = typeof message === "string" ? message : JSON.stringify(message);
    outbox.push({ text: String(text), tries: 0 });
    send();
  }

  function loadId() {
    var bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    var id = "";
    for (var i = 0; i < bytes.length; i++) id += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
    return id;
  }

  function runCall(text) {
    try {
      (0, eval)(text);
    } catch (e) {
      // A failing call is dropped, as a failed script call is in the web view.
    }
  }

  function setZoom(text) {
    var factor = parseFloat(text);
    if (isFinite(factor) && factor > 0) document.documentElement.style.zoom = String(factor);
  }

  function connect() {
    // One id per page load: the bridge treats a stream with a new id as a
    // finished load, and the browser's own reconnects (same id, sending the
    // number of the last call seen) as the same page, sent what it missed.
    var events = new EventSource(base + "events?load=" + loadId() + (pageQuery ? "&" + pageQuery : ""));
    events.onmessage = function (e) { runCall(e.data); };
    events.addEventListener("zoom", function (e) { setZoom(e.data); });
    // The bridge could not give back what this page missed while away: a new
    // load gets the whole state.
    events.addEventListener("reload", function () {
      events.close();
      location.reload();
    });
  }

  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: postMessage,
    addEventListener: function (type, f) {
      if (type === "message" && typeof f === "function") listeners.push(f);
    },
    removeEventListener: function (type, f) {
      var i = listeners.indexOf(f);
      if (type === "message" && i >= 0) listeners.splice(i, 1);
    }
  };

  // Opened straight from a file there is no bridge to listen to.
  if (location.protocol === "file:") return;
  // A browser tab may not load file: addresses: the bridge hands out the
  // pictures, videos and sounds the chat shows by their drive path.
  window.bridgeMediaUrl = function (drivePath) {
    return base + "media?path=" + encodeURIComponent(drivePath);
  };
  if (document.readyState === "complete") connect();
  else window.addEventListener("load", connect);
})();
