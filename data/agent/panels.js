// Dialogs (questions, closing, the first-run agreement), the chat list, the
// model and download notices, voice typing and reading aloud: the page
// functions the native side calls for them.
(function () {
  "use strict";
  var QP = window.QP;
  var el = QP.el, icon = QP.icon, post = QP.post;
  function $(id) { return document.getElementById(id); }
  var app = $("app"), input = $("textInput"), notices = $("notices");

  function str(v) { return v === undefined || v === null ? "" : String(v); }

  // ------------------------------------------------------------------ dialogs

  // An overlay is shown by its class "show" (the native side also removes it
  // from the question when it times out). Whoever changes the class, the rest
  // of the page follows: it is inert while a dialog is up, and focus returns
  // to the message box afterwards.
  var overlays = [$("askOverlay"), $("closeOverlay"), $("agreeOverlay")];
  function anyOpen() { return overlays.some(function (o) { return o.classList.contains("show"); }); }
  function topOverlay() {
    for (var i = overlays.length - 1; i >= 0; i--) if (overlays[i].classList.contains("show")) return overlays[i];
    return null;
  }
  var observer = new MutationObserver(function () {
    overlays.forEach(function (o) { o.setAttribute("aria-hidden", String(!o.classList.contains("show"))); });
    var open = anyOpen();
    if (app.inert !== open) {
      app.inert = open;
      if (!open) input.focus();
    }
  });
  overlays.forEach(function (o) { observer.observe(o, { attributes: true, attributeFilter: ["class"] }); });

  function openDialog(overlay) {
    overlay.classList.add("show");
    // The dialog itself takes focus, not a button: a key already on its way
    // (Enter while typing) must not answer a question the user has not read.
    overlay.querySelector(".dialog").focus();
  }
  function closeDialog(overlay) { overlay.classList.remove("show"); }

  var escapeActions = new Map();
  document.addEventListener("keydown", function (e) {
    if (e.key !== "Escape") return;
    var top = topOverlay();
    if (top) {
      e.preventDefault();
      escapeActions.get(top)();
    } else if (!$("chatPanel").hidden) {
      e.preventDefault();
      closeChats();
    }
  });

  // Questions from the task or the window: yes (1), no (0), yes to all (2).
  var ask = $("askOverlay");
  function answer(code) {
    if (!ask.classList.contains("show")) return;
    closeDialog(ask);
    post("askreply", String(code));
  }
  ["askYes", "askNo", "askAll"].forEach(function (id) {
    $(id).addEventListener("click", function (e) { answer(parseInt(e.currentTarget.getAttribute("data-code"), 10)); });
  });
  escapeActions.set(ask, function () { answer(0); });

  window.showAsk = function (title, message, yes, no, all) {
    $("askTitle").textContent = str(title) || "Quavel";
    $("askText").textContent = str(message).replace(/\r\n?/g, "\n");
    $("askYes").textContent = str(yes) || "Yes";
    $("askNo").textContent = str(no) || "No";
    $("askAll").textContent = str(all);
    $("askAll").hidden = !str(all).trim();
    openDialog(ask);
  };

  // Closing the window while a local model runs.
  var closeOv = $("closeOverlay");
  window.showCloseDialog = function (downloading) {
    $("closeDownload").hidden = !downloading;
    openDialog(closeOv);
  };
  $("closeHide").addEventListener("click", function () { closeDialog(closeOv); post("closehide"); });
  $("closeExit").addEventListener("click", function () { closeDialog(closeOv); post("closeexit"); });
  $("closeCancel").addEventListener("click", function () { closeDialog(closeOv); });
  escapeActions.set(closeOv, function () { closeDialog(closeOv); });

  // The first-run agreement. Its words are part of agent.htm, so changing
  // them asks every user again.
  var agreeOv = $("agreeOverlay");
  window.showFirstRunAgreement = function () {
    openDialog(agreeOv);
    post("agreementshown");
  };
  $("agreeBtn").addEventListener("click", function () {
    closeDialog(agreeOv);
    post("agree");
    window.__agreed = true;
    // The task that asked for the agreement goes ahead.
    var pending = QP.state.lastSent;
    if (pending && input.value.trim() === pending) QP.send(pending);
  });
  $("agreeLater").addEventListener("click", function () { closeDialog(agreeOv); });
  escapeActions.set(agreeOv, function () { closeDialog(agreeOv); });

  // ------------------------------------------------------------------ notices

  function card(id, cls, parts) {
    var old = $(id);
    var c = el("section", { id: id, class: "card " + (cls || "") }, parts);
    if (old) old.replaceWith(c);
    else notices.appendChild(c);
    return c;
  }
  function dropCard(id) { var c = $(id); if (c) c.remove(); }

  window.showUpdate = function (version, notes, url) {
    var buttons = el("div", { class: "card-buttons" });
    var later = el("button", { type: "button", class: "btn small", text: "Later" });
    later.addEventListener("click", function () { dropCard("updateCard"); });
    buttons.appendChild(later);
    if (/^https?:\/\//i.test(str(url))) buttons.appendChild(QP.postButton("openurl", str(url), "Get it", "btn small primary", "open"));
    var parts = [el("h3", { text: "Quavel " + str(version) + " is available" })];
    if (str(notes).trim()) parts.push(QP.renderText(str(notes).trim(), el("div", { class: "card-text notes" })));
    parts.push(buttons);
    card("updateCard", "update", parts);
  };

  var lastPercent = -1, allReady = false;

  window.showModelLoading = function (on, label) {
    var box = $("loading");
    if (on) {
      $("loadingText").textContent = "Loading " + (str(label).trim() || "the AI model") + "…";
      box.hidden = false;
    } else {
      box.hidden = true;
      if (allReady || lastPercent >= 100) dropCard("downloadCard");
    }
  };

  function size(bytes) {
    if (!(bytes > 0)) return "0 MB";
    if (bytes >= 1e9) return (bytes / 1e9).toFixed(1) + " GB";
    return Math.max(1, Math.round(bytes / 1e6)) + " MB";
  }
  function duration(seconds) {
    if (seconds < 60) return "less than a minute";
    var m = Math.round(seconds / 60);
    if (m < 60) return m + " min";
    return Math.floor(m / 60) + " h " + (m % 60) + " min";
  }

  var STATES = { queue: "waiting", downloading: "downloading", paused: "paused", verifying: "checking", ready: "ready" };

  // Download progress: {"rows":[{"n","d","t","s"}],"spd","el","eta","pa","re","le","rt"}.
  window.setModelList = function (json, percent) {
    var data;
    // Names and error texts arrive with only backslash and quote escaped: a
    // line break inside an error text must not lose the whole table.
    try { data = typeof json === "string" ? JSON.parse(json.replace(/[\u0000-\u001f]+/g, " ")) : json; } catch (e) { return; }
    if (!data || !Array.isArray(data.rows)) return;
    percent = typeof percent === "number" ? percent : parseInt(percent, 10);
    lastPercent = percent;
    allReady = data.rows.length > 0 && data.rows.every(function (r) { return r.s === "ready"; });
    dropCard("resumeCard");

    var head = el("div", { class: "card-head" }, [
      el("h3", { text: allReady ? "AI models downloaded" : data.pa ? "Download paused" : "Downloading the AI models" }),
      el("span", { class: "pct", text: percent >= 0 ? percent + "%" : "" })
    ]);
    var bar = el("div", { class: "bar", role: "progressbar", "aria-label": "Download", "aria-valuemin": "0", "aria-valuemax": "100" });
    if (percent >= 0) bar.setAttribute("aria-valuenow", String(percent));
    bar.appendChild(el("i", { style: "width:" + Math.max(0, Math.min(100, percent)) + "%" }));

    var list = el("ul", { class: "dl-rows" });
    data.rows.forEach(function (r) {
      var st = str(r.s);
      list.appendChild(el("li", { class: "dl-" + st }, [
        el("span", { class: "dl-name", text: str(r.n) }),
        el("span", { class: "dl-size", text: r.t > 0 ? size(r.d) + " of " + size(r.t) : "" }),
        el("span", { class: "dl-state", text: STATES[st] || st })
      ]));
    });

    var facts = [];
    if (data.spd > 0 && !data.pa) facts.push(size(data.spd) + "/s");
    if (data.eta >= 0 && !data.pa) facts.push(duration(data.eta) + " left");
    var info = el("p", { class: "card-text small", text: facts.join(" · ") });
    var parts = [head, bar, list, info];
    if (str(data.re)) parts.push(el("p", { class: "card-text warn small", text: str(data.re) }));
    if (str(data.le) && data.rt > 0) parts.push(el("p", { class: "card-text small dim", text: "Last error: " + str(data.le) }));
    if (!allReady) {
      parts.push(el("div", { class: "card-buttons" }, [
        QP.postButton("dlcancel", "", "Cancel", "btn small"),
        QP.postButton("dlpause", "", data.pa ? "Resume" : "Pause", "btn small primary")
      ]));
    }
    card("downloadCard", "download", parts);
  };

  window.showModelResume = function (on, reason) {
    if (!on) { dropCard("resumeCard"); return; }
    dropCard("downloadCard");
    card("resumeCard", "resume", [
      el("h3", { text: str(reason) || "The download stopped" }),
      el("p", { class: "card-text", text: "What was already downloaded is kept; the download picks up from there." }),
      el("div", { class: "card-buttons" }, [QP.postButton("dlresume", "", "Resume download", "btn small primary", "save")])
    ]);
  };

  var BANDS = { good: "Works well", slow: "Slow here", no: "Not possible" };

  // What this computer can do with local models, before they are downloaded.
  window.showMachineReport = function (rows, brainImpossible) {
    if (typeof rows === "string") { try { rows = JSON.parse(rows); } catch (e) { rows = []; } }
    var list = el("ul", { class: "report" });
    (Array.isArray(rows) ? rows : []).forEach(function (r) {
      var band = str(r && r.band);
      list.appendChild(el("li", { class: "band-" + band }, [
        el("span", { class: "badge", text: BANDS[band] || band }),
        el("span", { class: "report-name", text: str(r && r.name) }),
        str(r && r.note) ? el("span", { class: "report-note", text: str(r.note) }) : null
      ]));
    });
    var never = el("input", { type: "checkbox", id: "dlNever" });
    var answerWith = function (type, text) {
      return function () { dropCard("reportCard"); post(type, text === undefined ? "" : text()); };
    };
    var yes = el("button", { type: "button", class: "btn small" + (brainImpossible ? "" : " primary"), text: brainImpossible ? "Download anyway" : "Download" });
    yes.addEventListener("click", answerWith("dlyes", function () { return never.checked ? "1" : "0"; }));
    var online = el("button", { type: "button", class: "btn small" + (brainImpossible ? " primary" : ""), text: "Use an online model" });
    online.addEventListener("click", answerWith("dlsettings"));
    var no = el("button", { type: "button", class: "btn small", text: "Not now" });
    no.addEventListener("click", answerWith("dlno"));
    card("reportCard", "report-card", [
      el("h3", { text: "What this computer can do" }),
      el("p", { class: "card-text", text: brainImpossible
        ? "This computer cannot run Quavel's own model well. An online model is the dependable choice here."
        : "Quavel is about to download its AI models. Some things will be slow on this computer:" }),
      list,
      el("label", { class: "check" }, [never, " Don't ask me again"]),
      el("div", { class: "card-buttons" }, [no, online, yes])
    ]);
  };

  // ------------------------------------------------------------------ voice typing

  var mic = $("micBtn"), micState = "idle";
  function setMic(s) {
    micState = s;
    mic.classList.toggle("recording", s === "rec");
    mic.classList.toggle("waiting", s === "wait");
    mic.setAttribute("aria-pressed", String(s === "rec"));
    mic.setAttribute("aria-label", s === "rec" ? "Stop voice typing" : s === "wait" ? "Transcribing…" : "Voice typing");
    mic.title = mic.getAttribute("aria-label");
    if (s !== "rec") mic.style.setProperty("--level", "0");
  }
  mic.addEventListener("click", function () {
    if (micState === "idle") { setMic("rec"); post("mic", "start"); }
    else if (micState === "rec") { setMic("wait"); post("mic", "stop"); }
  });

  window.showMic = function (on) { mic.hidden = !on; if (!on) setMic("idle"); };
  window.micLevel = function (n) {
    if (micState !== "rec") return;
    var level = Math.sqrt(Math.max(0, Math.min(32767, Number(n) || 0)) / 32767);
    mic.style.setProperty("--level", level.toFixed(3));
  };
  window.micDone = function (text) {
    setMic("idle");
    text = str(text).trim();
    if (!text) return;
    var cur = input.value;
    QP.setInput(cur + (cur && !/\s$/.test(cur) ? " " : "") + text);
    input.focus();
  };

  // ------------------------------------------------------------------ reading aloud

  var speaking = null;
  function stopSpeakingLook() {
    if (!speaking) return;
    speaking.classList.remove("on");
    speaking.setAttribute("aria-pressed", "false");
    speaking.setAttribute("aria-label", "Read aloud");
    speaking = null;
  }
  QP.speakButton = function (textOf) {
    var b = el("button", { type: "button", class: "icon-btn mini speak", "aria-label": "Read aloud", "aria-pressed": "false", title: "Read aloud" }, [icon("speak")]);
    b.addEventListener("click", function () {
      if (speaking === b) { stopSpeakingLook(); post("speak", ""); return; }
      stopSpeakingLook();
      speaking = b;
      b.classList.add("on");
      b.setAttribute("aria-pressed", "true");
      b.setAttribute("aria-label", "Stop reading");
      post("speak", textOf());
    });
    return b;
  };
  window.speakDone = stopSpeakingLook;

  // ------------------------------------------------------------------ chats

  var panel = $("chatPanel"), chatsBtn = $("chatsBtn"), search = $("chatSearch"), list = $("chatList");
  var chatCount = 50, searchTimer = 0;

  function askChats() { post("chats", chatCount + "\t" + search.value.trim()); }

  function openChats() {
    panel.hidden = false;
    $("scrim").hidden = false;
    chatsBtn.setAttribute("aria-expanded", "true");
    askChats();
    search.focus();
  }
  function closeChats() {
    if (panel.hidden) return;
    panel.hidden = true;
    $("scrim").hidden = true;
    chatsBtn.setAttribute("aria-expanded", "false");
    chatsBtn.focus();
  }
  chatsBtn.addEventListener("click", function () { if (panel.hidden) openChats(); else closeChats(); });
  $("chatCloseBtn").addEventListener("click", closeChats);
  $("scrim").addEventListener("click", closeChats);
  search.addEventListener("input", function () {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(askChats, 200);
  });
  $("chatMoreBtn").addEventListener("click", function () { chatCount += 50; askChats(); });
  $("chatFileBtn").addEventListener("click", function () { post("chatfile"); closeChats(); });
  $("statsBtn").addEventListener("click", function () { post("stats"); closeChats(); });

  function rowButton(iconName, label, onClick, extra) {
    var b = el("button", { type: "button", class: "icon-btn mini", "aria-label": label, title: label }, [icon(iconName)]);
    if (extra) for (var k in extra) b.setAttribute(k, extra[k]);
    b.addEventListener("click", onClick);
    return b;
  }

  function renameRow(li, item) {
    var field = el("input", { type: "text", class: "rename", "aria-label": "New name for the chat", value: str(item.name) });
    var done = false;
    var finish = function (save) {
      if (done) return;
      done = true;
      if (save && field.value.trim() !== str(item.name)) { post("chatren", item.id + "\t" + field.value.trim()); askChats(); }
      else renderRows(lastRows);
    };
    field.addEventListener("keydown", function (e) {
      if (e.key === "Enter") { e.preventDefault(); finish(true); }
      else if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); finish(false); }
    });
    field.addEventListener("blur", function () { finish(true); });
    li.replaceChildren(field);
    field.focus();
    field.select();
  }

  function deleteRow(li, item) {
    var cancel = el("button", { type: "button", class: "btn small", text: "Cancel" });
    cancel.addEventListener("click", function () { renderRows(lastRows); });
    var bin = el("button", { type: "button", class: "btn small", text: "Recycle Bin" });
    bin.addEventListener("click", function () { post("chatdel", item.id + "\t0"); askChats(); });
    var gone = el("button", { type: "button", class: "btn small danger", text: "Delete for good" });
    gone.addEventListener("click", function () { post("chatdel", item.id + "\t1"); askChats(); });
    li.replaceChildren(el("div", { class: "confirm" }, [
      el("p", { text: "Delete “" + (str(item.name) || "this chat") + "”?" }),
      el("div", { class: "card-buttons" }, [cancel, bin, gone])
    ]));
    bin.focus();
  }

  var lastRows = { items: [], more: false, current: "" };
  function renderRows(data) {
    list.replaceChildren();
    data.items.forEach(function (item) {
      if (!item || typeof item !== "object") return;
      var id = str(item.id);
      var current = id === data.current;
      var li = el("li", { class: "chat-row" + (current ? " current" : "") + (item.pin ? " pinned" : ""), "data-id": id });
      var open = el("button", { type: "button", class: "chat-open", "aria-current": current ? "true" : null }, [
        el("span", { class: "chat-name", text: str(item.name) || "(no message)" }),
        el("span", { class: "chat-time", text: (item.pin ? "Pinned · " : "") + str(item.time) })
      ]);
      open.addEventListener("click", function () { post("chatopen", id); closeChats(); });
      li.appendChild(open);
      li.appendChild(el("div", { class: "chat-acts" }, [
        rowButton("pin", item.pin ? "Unpin" : "Pin", function () { post("chatpin", id); askChats(); }, { "aria-pressed": String(!!item.pin) }),
        rowButton("edit", "Rename", function () { renameRow(li, item); }),
        rowButton("export", "Export", function () { post("chatexport", id); }),
        rowButton("trash", "Delete", function () { deleteRow(li, item); })
      ]));
      list.appendChild(li);
    });
    if (!list.childElementCount) {
      list.appendChild(el("li", { class: "chat-empty", text: search.value.trim() ? "No chat matches." : "No chats yet." }));
    }
    $("chatMoreBtn").hidden = !data.more;
  }

  // The chat list: {"items":[{"id","name","time","pin"}],"more":bool} and the current chat.
  window.showChats = function (data, current) {
    if (typeof data === "string") { try { data = JSON.parse(data); } catch (e) { data = null; } }
    lastRows = {
      items: data && Array.isArray(data.items) ? data.items : [],
      more: !!(data && data.more),
      current: str(current)
    };
    renderRows(lastRows);
  };

  // ------------------------------------------------------------------ statistics

  var statsOverlay = $("statsOverlay");
  function duration(seconds) {
    seconds = Math.max(0, Math.floor(Number(seconds) || 0));
    var h = Math.floor(seconds / 3600), m = Math.floor(seconds % 3600 / 60);
    return h ? h + " h " + m + " min" : m ? m + " min" : seconds + " s";
  }
  function closeStats() {
    statsOverlay.classList.remove("show");
    statsOverlay.setAttribute("aria-hidden", "true");
  }
  $("statsClose").addEventListener("click", closeStats);
  statsOverlay.addEventListener("keydown", function (e) { if (e.key === "Escape") closeStats(); });

  // The user's own figures per day: {"days":[{"day","runs","tasks","done","turns","actions","activeSec"}],"total":{...}}.
  window.showStats = function (data) {
    if (typeof data === "string") { try { data = JSON.parse(data); } catch (e) { data = null; } }
    var days = data && Array.isArray(data.days) ? data.days : [];
    var total = data && data.total && typeof data.total === "object" ? data.total : {};
    var n = function (v) { return String(Math.max(0, Math.floor(Number(v) || 0))); };
    $("statsSummary").textContent = n(total.tasks) + (n(total.tasks) === "1" ? " task, " : " tasks, ") +
      n(total.actions) + (n(total.actions) === "1" ? " action, " : " actions, ") + duration(total.activeSec) + " of work.";
    var body = $("statsTable").tBodies[0];
    body.replaceChildren();
    days.forEach(function (d) {
      if (!d || typeof d !== "object") return;
      body.appendChild(el("tr", null, [
        el("td", { text: str(d.day) }), el("td", { text: n(d.tasks) }), el("td", { text: n(d.done) }),
        el("td", { text: n(d.turns) }), el("td", { text: n(d.actions) }), el("td", { text: duration(d.activeSec) })
      ]));
    });
    if (!body.childElementCount) body.appendChild(el("tr", null, [el("td", { colspan: "6", text: "Nothing yet." })]));
    statsOverlay.classList.add("show");
    statsOverlay.setAttribute("aria-hidden", "false");
    $("statsClose").focus();
  };
})();
