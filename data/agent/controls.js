// The controls around the chat: the top bar and composer buttons, the
// thinking selector, and page-wide handling of links, zoom keys and files
// dragged over the page.
(function () {
  "use strict";
  var QP = window.QP;
  var el = QP.el, post = QP.post, copyText = QP.copyText;
  function $(id) { return document.getElementById(id); }

  $("attachBtn").addEventListener("click", function () { post("attach"); });
  $("emojiBtn").addEventListener("click", function () { post("emoji"); });
  $("newBtn").addEventListener("click", function () { post("new"); });
  $("settingsBtn").addEventListener("click", function () { post("setting"); });
  $("skillsBtn").addEventListener("click", function () { post("skill", "edit"); });

  // ------------------------------------------------------------------ thinking selector

  // The native side may set a value the list lacks (a thinking budget, say):
  // it is added rather than leaving the selector blank.
  var reason = $("reasonSelect");
  var selectValue = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value");
  Object.defineProperty(reason, "value", {
    configurable: true,
    get: function () { return selectValue.get.call(reason); },
    set: function (v) {
      v = String(v);
      var known = Array.prototype.some.call(reason.options, function (o) { return o.value === v; });
      if (!known && v) reason.appendChild(el("option", { value: v, text: "Thinking " + v }));
      selectValue.set.call(reason, v);
    }
  });
  reason.addEventListener("change", function () { post("reasoning", reason.value); });

  window.setThinkVisible = function (on) { $("thinkBox").hidden = !on; };
  // The brain reported ready: a small dot beside the name says so.
  window.setBarReady = function (on) { $("readyDot").hidden = !on; };

  // ------------------------------------------------------------------ page-wide input

  function webAddress(a) {
    var href = a.getAttribute("href") || "";
    if (/^(https?:|mailto:)/i.test(href)) return { type: "openurl", text: a.href };
    if (/^file:/i.test(href)) return { type: "openfile", text: QP.fileUrlToPath(href) };
    return null;
  }

  // Links never navigate the page: addresses open in the user's browser, files
  // in their program; buttons carrying data-post send their message.
  function onClick(e) {
    var t = e.target;
    if (!(t instanceof Element)) return;
    var a = t.closest("a[href]");
    if (a) {
      var href = a.getAttribute("href") || "";
      if (href.charAt(0) === "#") return;
      e.preventDefault();
      var target = webAddress(a);
      if (target) post(target.type, target.text);
      return;
    }
    var b = t.closest("[data-post]");
    if (b && !b.disabled) post(b.getAttribute("data-post"), b.getAttribute("data-text") || "");
    var code = t.closest(".code-copy, .code-save");
    if (code) {
      var text = code.closest(".code").querySelector("code").textContent;
      if (code.classList.contains("code-copy")) copyText(text, code);
      else post("savetext", text);
    }
  }
  document.addEventListener("click", onClick, true);
  document.addEventListener("auxclick", function (e) {
    var a = e.target instanceof Element && e.target.closest("a[href]");
    if (a) { e.preventDefault(); var target = webAddress(a); if (target) post(target.type, target.text); }
  }, true);

  // Ctrl and + / - / 0 zoom the view; the native side keeps the factor.
  document.addEventListener("keydown", function (e) {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    var k = e.key, c = e.code, what = "";
    if (k === "+" || k === "=" || c === "NumpadAdd") what = "zoomin";
    else if (k === "-" || k === "_" || c === "NumpadSubtract") what = "zoomout";
    else if (k === "0" || c === "Numpad0" || c === "Digit0") what = "zoom0";
    if (!what) return;
    e.preventDefault();
    post("zoom", what);
  });

  // Files dragged over the page: the window takes the drop itself.
  var dragTold = false;
  function hasFiles(e) { return e.dataTransfer && Array.prototype.indexOf.call(e.dataTransfer.types || [], "Files") >= 0; }
  document.addEventListener("dragenter", function (e) {
    if (!hasFiles(e)) return;
    e.preventDefault();
    if (!dragTold) { dragTold = true; post("drag"); }
  });
  document.addEventListener("dragover", function (e) { if (hasFiles(e)) e.preventDefault(); });
  document.addEventListener("drop", function (e) { e.preventDefault(); dragTold = false; });
  document.addEventListener("dragleave", function (e) { if (!e.relatedTarget) dragTold = false; });
  document.addEventListener("mousemove", function () { dragTold = false; }, { passive: true });
})();
