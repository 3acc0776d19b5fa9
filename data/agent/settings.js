// The settings window's page. Everything it decides is decided on the native
// side: the page shows the state it is sent (settingsFill), posts each change
// of a control at once ({"type":"set","id":control,"value":text}), and asks or
// tells what the native side wants asked or told. Native texts are inserted
// as text, never as markup. A stored API key never arrives here: the page is
// told only whether one is set.
(function () {
  "use strict";

  var $ = function (id) { return document.getElementById(id); };
  var HIDE_HINT = "When on, it won't appear in screen recordings, screenshots, or screen sharing while performing a task.\nRequires Windows 10 2004 or newer.";
  // Kept of each console page: the newest output, a whole screenful many times over.
  var CONSOLE_CHARS = 400000;

  var state = null;
  var filling = false;  // settingsFill is setting controls: their events post nothing
  var currentPage = 0;
  var asking = null;

  function post(message) {
    if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(JSON.stringify(message));
  }
  function set(id, value) { if (!filling) post({ type: "set", id: id, value: String(value) }); }

  // --- Pages and the tree ---

  var treeItems = Array.prototype.slice.call(document.querySelectorAll("#trvMain [role=treeitem]"));

  function showPage(index, focusTree) {
    currentPage = index;
    var pages = document.querySelectorAll(".page");
    for (var i = 0; i < pages.length; i++) pages[i].hidden = Number(pages[i].dataset.page) !== index;
    var captions = state ? state.captions : [];
    $("lblTitleBar").textContent = "  " + (captions[index] || "");
    var selected = null;
    treeItems.forEach(function (item) {
      var on = !selected && Number(item.dataset.page) === index && !item.hidden;
      if (on) selected = item;
      item.setAttribute("aria-selected", on ? "true" : "false");
      item.tabIndex = on ? 0 : -1;
    });
    if (focusTree && selected) selected.focus();
  }

  treeItems.forEach(function (item, n) {
    item.addEventListener("click", function () {
      var index = Number(item.dataset.page);
      showPage(index, false);
      post({ type: "page", value: String(index) });
    });
    item.addEventListener("keydown", function (e) {
      var visible = treeItems.filter(function (t) { return !t.hidden; });
      var at = visible.indexOf(item);
      var next = null;
      if (e.key === "ArrowDown") next = visible[at + 1];
      else if (e.key === "ArrowUp") next = visible[at - 1];
      else if (e.key === "Home") next = visible[0];
      else if (e.key === "End") next = visible[visible.length - 1];
      if (!next) return;
      e.preventDefault();
      next.click();
      next.focus();
    });
    item.tabIndex = n === 0 ? 0 : -1;
  });

  // --- Controls ---

  function fillOptions(select, items, selectedIndex) {
    while (select.firstChild) select.removeChild(select.firstChild);
    items.forEach(function (text, i) {
      var option = document.createElement("option");
      option.value = String(i);
      option.textContent = text;
      select.appendChild(option);
    });
    select.selectedIndex = selectedIndex >= 0 && selectedIndex < items.length ? selectedIndex : -1;
  }
  function fillBox(select, box) { fillOptions(select, box.items, box.items.indexOf(box.text)); }
  function setToggle(button, on) {
    button.setAttribute("aria-pressed", on ? "true" : "false");
    button.textContent = on ? "\u2714\uFE0F" : "";
  }
  function enable(ids, on) {
    ids.forEach(function (id) {
      var el = $(id);
      el.classList.toggle("disabled", !on);
      if ("disabled" in el && el.tagName !== "LABEL") el.disabled = !on;
    });
  }
  function setValue(id, value) {
    var el = $(id);
    // The field the user is typing in keeps what is there.
    if (document.activeElement === el && el.value === String(value)) return;
    if (document.activeElement !== el || el.readOnly) el.value = value;
  }

  window.settingsFill = function (s) {
    state = s;
    filling = true;
    try {
      var v = s.values, look = s.look;
      setValue("editName", v.editName);
      setValue("mmoInstructions", v.mmoInstructions);
      setToggle($("tgbStats"), v.tgbStats);
      setToggle($("tgbConfirm"), v.tgbConfirm);
      fillOptions($("cmbBrainProvider"), s.providers, v.cmbBrainProvider);
      fillBox($("cmbBrainModel"), v.cmbBrainModel);
      $("edtBrainModelName").hidden = !look.modelEditable;
      setValue("edtBrainModelName", v.cmbBrainModel.text);
      setValue("edtBrainBaseURL", v.edtBrainBaseURL);
      var key = $("edtBrainAPIKey");
      // A new showing starts with an empty field: a stored key is only said to be there.
      if (s.showing) key.value = "";
      key.placeholder = v.apiKeySet ? "Stored \u2014 type to replace" : "";
      fillOptions($("cmbBrainCtx"), v.cmbBrainCtx.items, v.cmbBrainCtx.selected);
      setValue("fseBrainTemp", Number(v.fseBrainTemp).toFixed(2));
      fillBox($("cmbGrounderModel"), v.cmbGrounderModel);
      setToggle($("tgbGrounderSame"), v.tgbGrounderSame);
      fillBox($("cmbAudioModel"), v.cmbAudioModel);
      setToggle($("tgbAudioOn"), v.tgbAudioOn);
      fillBox($("cmbMediaImageModel"), v.cmbMediaImageModel);
      fillBox($("cmbMediaVideoModel"), v.cmbMediaVideoModel);
      fillOptions($("cmbMediaImageSize"), v.cmbMediaImageSize.items, v.cmbMediaImageSize.selected);
      fillOptions($("cmbMediaVideoSize"), v.cmbMediaVideoSize.items, v.cmbMediaVideoSize.selected);
      fillOptions($("cmbMediaVideoLength"), v.cmbMediaVideoLength.items, v.cmbMediaVideoLength.selected);
      setValue("mmoPATH", v.mmoPATH);
      setToggle($("tgbGrid"), v.tgbGrid);
      setToggle($("tgbMark"), v.tgbMark);
      setToggle($("tgbHide"), v.tgbHide);
      setValue("edtSkillsFolder", v.edtSkillsFolder);
      setValue("edtModelsFolder", v.edtModelsFolder);
      setValue("speBrainPort", v.speBrainPort);
      setValue("speGrounderPort", v.speGrounderPort);
      setValue("speEmbedderPort", v.speEmbedderPort);

      $("lblBrainProviderWebsite").hidden = !look.websiteVisible;
      enable(["lblBrainBaseURL", "edtBrainBaseURL"], look.baseURLEnabled);
      $("lblBrainAPIKeyURL").hidden = !look.getOneVisible;
      enable(["lblBrainAPIKey", "edtBrainAPIKey"], look.apiKeyEnabled);
      enable(["lblGrounderModel", "cmbGrounderModel"], look.grounderModelEnabled);
      enable(["lblAudioModel", "cmbAudioModel"], look.audioModelEnabled);

      var a = s.about;
      $("lblTitle").textContent = a.title;
      $("lblVersion").textContent = a.version;
      $("lblCopyright").textContent = a.copyright;
      $("lblWeb").textContent = a.web;
      $("lblSupport").textContent = a.support;
      var body = $("lvCredits").tBodies[0];
      while (body.firstChild) body.removeChild(body.firstChild);
      a.credits.forEach(function (row, i) {
        var tr = document.createElement("tr");
        tr.tabIndex = -1;
        tr.dataset.row = String(i);
        row.forEach(function (text) {
          var td = document.createElement("td");
          td.textContent = text;
          td.title = text;
          tr.appendChild(td);
        });
        body.appendChild(tr);
      });
      if (body.rows.length) body.rows[0].tabIndex = 0;
    } finally {
      filling = false;
    }
    showPage(typeof s.page === "number" && s.page >= 0 ? s.page : currentPage, false);
    $("closedOverlay").classList.remove("show");
  };

  // Text fields post every change; lists post the chosen item's index.
  ["editName", "mmoInstructions", "edtBrainBaseURL", "edtBrainAPIKey", "mmoPATH"].forEach(function (id) {
    $(id).addEventListener("input", function () { set(id, $(id).value); });
  });
  $("edtBrainModelName").addEventListener("input", function () { set("cmbBrainModel", $("edtBrainModelName").value); });
  $("cmbBrainModel").addEventListener("change", function () {
    var text = $("cmbBrainModel").selectedOptions[0] ? $("cmbBrainModel").selectedOptions[0].textContent : "";
    $("edtBrainModelName").value = text;
    set("cmbBrainModel", text);
  });
  ["cmbBrainProvider", "cmbBrainCtx", "cmbGrounderModel", "cmbAudioModel", "cmbMediaImageModel", "cmbMediaVideoModel",
    "cmbMediaImageSize", "cmbMediaVideoSize", "cmbMediaVideoLength"].forEach(function (id) {
    $(id).addEventListener("change", function () { set(id, $(id).value); });
  });
  ["fseBrainTemp", "speBrainPort", "speGrounderPort", "speEmbedderPort"].forEach(function (id) {
    $(id).addEventListener("change", function () { set(id, $(id).value); });
  });
  Array.prototype.forEach.call(document.querySelectorAll(".tgb"), function (button) {
    button.addEventListener("click", function () {
      var on = button.getAttribute("aria-pressed") !== "true";
      setToggle(button, on);
      set(button.id, on ? "1" : "0");
    });
  });
  // The key is masked except while it has the focus.
  $("edtBrainAPIKey").addEventListener("focus", function () { $("edtBrainAPIKey").type = "text"; });
  $("edtBrainAPIKey").addEventListener("blur", function () { $("edtBrainAPIKey").type = "password"; });
  $("tgbHide").title = HIDE_HINT;
  $("lblHide").title = HIDE_HINT;
  $("hideHint").textContent = HIDE_HINT;

  ["btnRestart", "btnResetRAG", "btnSkillShowFolder", "btnSkillShowFolder1", "btnBrain", "btnGrounder", "btnEmbedder",
    "btnPATHAdd", "btnModelFolder", "btnModelShowFolder", "btnLicences", "lblSetup", "lblWeb", "lblSupport",
    "lblBrainProviderWebsite", "lblBrainAPIKeyURL"].forEach(function (id) {
    $(id).addEventListener("click", function () { post({ type: "click", id: id }); });
  });

  var credits = $("lvCredits");
  function creditRow(e) { var tr = e.target.closest("tr"); return tr && tr.dataset.row !== undefined ? tr : null; }
  credits.addEventListener("click", function (e) {
    var tr = creditRow(e);
    if (!tr) return;
    Array.prototype.forEach.call(credits.tBodies[0].rows, function (r) { r.classList.remove("selected"); r.tabIndex = -1; });
    tr.classList.add("selected");
    tr.tabIndex = 0;
    tr.focus();
  });
  credits.addEventListener("dblclick", function (e) {
    var tr = creditRow(e);
    if (tr) post({ type: "credit", value: tr.dataset.row });
  });
  credits.addEventListener("keydown", function (e) {
    var tr = creditRow(e);
    if (!tr) return;
    if (e.key === "Enter") post({ type: "credit", value: tr.dataset.row });
    var next = e.key === "ArrowDown" ? tr.nextElementSibling : e.key === "ArrowUp" ? tr.previousElementSibling : null;
    if (next) { e.preventDefault(); next.click(); }
  });

  // --- Calls from the native side ---

  window.settingsConsoles = function (visible) {
    document.querySelectorAll(".console-node").forEach(function (node, i) { node.hidden = !visible[i]; });
    ["btnBrain", "btnGrounder", "btnEmbedder"].forEach(function (id, i) { $(id).disabled = !visible[i]; });
    if (currentPage >= 5 && currentPage <= 7 && !visible[currentPage - 5]) showPage(4, false);
  };
  var consoles = { brain: "mmoBrain", grounder: "mmoGrounder", embedder: "mmoEmbedder" };
  window.settingsLog = function (role, text) {
    var memo = $(consoles[role]);
    if (!memo) return;
    var atEnd = memo.scrollTop + memo.clientHeight >= memo.scrollHeight - 4;
    var all = memo.value + text;
    memo.value = all.length > CONSOLE_CHARS ? all.slice(all.length - CONSOLE_CHARS) : all;
    if (atEnd) memo.scrollTop = memo.scrollHeight;
  };
  window.settingsLogClear = function () {
    Object.keys(consoles).forEach(function (role) { $(consoles[role]).value = ""; });
  };

  var lastFocus = null;
  function openDialog(id, text, buttons) {
    lastFocus = document.activeElement;
    $("askText").textContent = text;
    $("askYes").hidden = buttons !== "yesno";
    $("askNo").hidden = buttons !== "yesno";
    $("askOk").hidden = buttons !== "ok";
    asking = id;
    var overlay = $("askOverlay");
    overlay.classList.add("show");
    overlay.setAttribute("aria-hidden", "false");
    (buttons === "ok" ? $("askOk") : $("askYes")).focus();
  }
  function closeDialog(answer) {
    var id = asking;
    asking = null;
    var overlay = $("askOverlay");
    overlay.classList.remove("show");
    overlay.setAttribute("aria-hidden", "true");
    if (id && answer) post({ type: "answer", id: id, value: answer });
    if (lastFocus && lastFocus.focus) lastFocus.focus();
  }
  window.settingsAsk = function (id, text) { openDialog(id, text, "yesno"); };
  window.settingsTell = function (text) { openDialog(null, text, "ok"); };
  $("askYes").addEventListener("click", function () { closeDialog("yes"); });
  $("askNo").addEventListener("click", function () { closeDialog("no"); });
  $("askOk").addEventListener("click", function () { closeDialog(null); });
  $("askOverlay").addEventListener("keydown", function (e) {
    if (e.key === "Escape") { e.preventDefault(); closeDialog($("askOk").hidden ? "no" : null); }
  });

  window.settingsBusy = function (id, busy) { var el = $(id); if (el) el.disabled = !!busy; };
  window.settingsFocusKey = function () {
    var key = $("edtBrainAPIKey");
    if (!key.disabled) key.focus();
  };
  window.settingsClosed = function () {
    var overlay = $("closedOverlay");
    overlay.classList.add("show");
    overlay.setAttribute("aria-hidden", "false");
  };

  function close() { post({ type: "close" }); }
  $("btnClose").addEventListener("click", close);

  showPage(0, false);
})();
