// The chat: messages, phase, the composer and sending, the page functions the
// native side calls for them, and the page-wide keyboard, link and drag
// handling. Panels and dialogs are in panels.js; text rendering in render.js.
(function () {
  "use strict";
  var QP = window.QP;
  var el = QP.el, icon = QP.icon;
  function $(id) { return document.getElementById(id); }

  var messages = $("messages"), log = $("log"), welcome = $("welcome");
  var input = $("textInput"), sendBtn = $("sendBtn"), pauseBtn = $("pauseBtn");
  var phase = $("phase"), phaseText = $("phaseText"), suggest = $("suggest"), fine = $("fine");
  var DEFAULT_PLACEHOLDER = input.placeholder;

  var state = {
    busy: false,
    paused: false,
    stopping: false,
    lastSent: "",      // the text of the last send, given back when it is refused
    editIndex: -1,     // the user message being edited, or -1
    userCount: 0,      // user messages shown; the index "editfrom" counts in
    ended: null,       // how the last task ended: {failed, cont, notDone}
    welcome: ""
  };
  QP.state = state;

  // ------------------------------------------------------------------ channel

  function post(type, text) {
    var message = JSON.stringify({ type: type, text: text === undefined || text === null ? "" : String(text) });
    try {
      window.chrome.webview.postMessage(message);
    } catch (e) {
      // No host (the page opened on its own): nothing to tell.
    }
  }
  QP.post = post;

  window.V = function (id) { return document.getElementById(id); };

  // ------------------------------------------------------------------ scrolling

  function nearBottom() { return log.scrollHeight - log.scrollTop - log.clientHeight < 120; }
  function scrollToEnd() { log.scrollTop = log.scrollHeight; }
  QP.scrollToEnd = scrollToEnd;

  // Adds a row to the conversation, following along only when the reader was
  // already at the end (reading further up is not interrupted).
  function addRow(row) {
    var follow = nearBottom();
    messages.appendChild(row);
    showWelcome();
    if (follow) scrollToEnd();
    updateJump();
    return row;
  }

  var jumpBtn = $("jumpBtn");
  function updateJump() { jumpBtn.hidden = nearBottom(); }
  log.addEventListener("scroll", updateJump, { passive: true });
  jumpBtn.addEventListener("click", function () {
    var still = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    log.scrollTo({ top: log.scrollHeight, behavior: still ? "auto" : "smooth" });
    input.focus();
  });

  // ------------------------------------------------------------------ welcome

  function showWelcome() {
    welcome.hidden = messages.childElementCount > 0 || !state.welcome;
  }

  // The welcome text: a title, then "- " lines (examples the user can pick),
  // then a closing line. A translated text may look different: anything that
  // is not an example line is shown as a paragraph.
  window.setWelcome = function (text) {
    state.welcome = String(text === undefined || text === null ? "" : text).replace(/\r\n?/g, "\n").trim();
    welcome.replaceChildren();
    if (state.welcome) {
      var paras = state.welcome.split(/\n\s*\n/);
      var title = paras.shift();
      welcome.appendChild(el("div", { class: "welcome-mark" }, [icon("mark")]));
      welcome.appendChild(el("h1", { text: title.trim() }));
      paras.forEach(function (para) {
        var lines = para.split("\n"), examples = null;
        lines.forEach(function (line) {
          var m = /^\s*[-•*]\s+(.*\S)\s*$/.exec(line);
          if (m) {
            if (!examples) welcome.appendChild(examples = el("ul", { class: "examples", "aria-label": "Things to try" }));
            var b = el("button", { type: "button", class: "example", text: m[1] });
            b.addEventListener("click", function () { setInput(m[1]); input.focus(); });
            examples.appendChild(el("li", null, [b]));
          } else if (line.trim()) {
            examples = null;
            welcome.appendChild(QP.renderText(line.trim(), el("p")));
          }
        });
      });
    }
    showWelcome();
  };

  // ------------------------------------------------------------------ messages

  function actionsBar(buttons) { return el("div", { class: "msg-actions" }, buttons); }

  function miniButton(iconName, label, onClick, cls) {
    var b = el("button", { type: "button", class: "icon-btn mini" + (cls ? " " + cls : ""), "aria-label": label, title: label }, [icon(iconName)]);
    if (onClick) b.addEventListener("click", onClick);
    return b;
  }

  function addUser(text, time) {
    var index = state.userCount++;
    var row = el("div", { class: "msg user", "data-index": String(index) });
    row.appendChild(QP.renderText(text, el("div", { class: "bubble" })));
    var edit = miniButton("edit", "Edit and send again", function () { startEdit(row, text); }, "edit-btn");
    row.appendChild(actionsBar([time ? el("span", { class: "time", text: time }) : null, edit]));
    return addRow(row);
  }

  function copyText(text, button) {
    var done = function () {
      button.classList.add("ok");
      button.setAttribute("aria-label", "Copied");
      setTimeout(function () { button.classList.remove("ok"); button.setAttribute("aria-label", "Copy"); }, 1500);
    };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(done, function () { fallbackCopy(text); done(); });
    } else {
      fallbackCopy(text);
      done();
    }
  }
  QP.copyText = copyText;

  function fallbackCopy(text) {
    var t = el("textarea", { class: "sr-only" });
    t.value = text;
    document.body.appendChild(t);
    t.select();
    try { document.execCommand("copy"); } catch (e) { /* nothing more to try */ }
    t.remove();
    input.focus();
  }

  // An answer saved as a small document of its own.
  function answerDocument(body) {
    var style = "body{font:16px/1.55 'Segoe UI',system-ui,sans-serif;max-width:760px;margin:40px auto;padding:0 20px;color:#1d1d1f}" +
      "pre{background:#f4f4f5;padding:12px;border-radius:8px;overflow:auto}code{font-family:Consolas,monospace}" +
      "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:4px 8px}.code-bar,.path .icon-btn{display:none}";
    var clone = body.cloneNode(true);
    clone.querySelectorAll("button").forEach(function (b) { b.replaceWith(document.createTextNode(b.textContent)); });
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quavel</title><style>" + style +
      "</style></head><body>\n" + clone.innerHTML + "\n</body></html>\n";
  }

  function addAnswer(text, original, kind) {
    var row = el("div", { class: "msg answer " + kind });
    var body = el("div", { class: "md" });
    if (kind === "assistant") QP.renderMarkdown(text, body);
    else QP.renderText(text, body);
    var content = el("div", { class: "content" }, [body]);
    var buttons = [];
    buttons.push(miniButton("copy", "Copy", function (e) { copyText(text, e.currentTarget); }));
    if (kind === "assistant") {
      buttons.push(miniButton("save", "Save as a document", function () { post("savetext", answerDocument(body)); }));
    }
    buttons.push(QP.speakButton(function () { return body.innerText || body.textContent; }));
    if (original && original !== text) {
      var orig = el("div", { class: "original", hidden: true });
      QP.renderText(original, orig);
      content.appendChild(orig);
      var toggle = el("button", { type: "button", class: "text-btn mini-text", "aria-expanded": "false", text: "Original" });
      toggle.addEventListener("click", function () {
        orig.hidden = !orig.hidden;
        toggle.setAttribute("aria-expanded", String(!orig.hidden));
      });
      buttons.push(toggle);
    }
    content.appendChild(actionsBar(buttons));
    row.appendChild(el("div", { class: "avatar", "aria-hidden": "true" }, [icon("mark")]));
    row.appendChild(content);
    return addRow(row);
  }

  function addNotice(text, kind, original) {
    var row = el("div", { class: "msg notice " + kind });
    row.appendChild(el("span", { class: "notice-icon", "aria-hidden": "true", text: kind === "error" ? "!" : "i" }));
    // A program's output ("[llama-server log]" and its lines) folds away.
    var logText = /^\[([^\]\n]{1,40} log)\]\r?\n([\s\S]*)$/.exec(text);
    if (logText) {
      row.appendChild(el("details", { class: "notice-text log-text" }, [
        el("summary", { text: logText[1] }), el("pre", { text: logText[2] })
      ]));
      return addRow(row);
    }
    var body = QP.renderText(text, el("div", { class: "notice-text" }));
    if (original && original !== text) body.title = original;
    row.appendChild(body);
    return addRow(row);
  }

  function addNote(text) {
    return addRow(QP.renderText(text, el("div", { class: "msg note" })));
  }

  // Progress and action lines of a task gather in one block of steps.
  function stepsBlock() {
    var last = messages.lastElementChild;
    if (last && last.classList.contains("steps") && !last.classList.contains("closed")) return last;
    // Only the newest block is the one at work.
    messages.querySelectorAll(".steps:not(.closed)").forEach(closeSteps);
    var head = el("button", { type: "button", class: "steps-head", "aria-expanded": "true" }, [
      el("span", { class: "steps-title", text: state.busy ? "Working" : "Steps" }),
      el("span", { class: "steps-count" }),
      icon("down")
    ]);
    var list = el("div", { class: "steps-list" });
    var block = el("div", { class: "msg steps" }, [head, list]);
    head.addEventListener("click", function () {
      var open = head.getAttribute("aria-expanded") !== "true";
      head.setAttribute("aria-expanded", String(open));
      block.classList.toggle("folded", !open);
    });
    return addRow(block);
  }

  function makeActToggles(root) {
    root.querySelectorAll(".act-head").forEach(function (h) {
      var act = h.parentElement;
      h.setAttribute("role", "button");
      h.setAttribute("tabindex", "0");
      h.setAttribute("aria-expanded", "false");
      var flip = function () {
        var open = !act.classList.contains("open");
        act.classList.toggle("open", open);
        h.setAttribute("aria-expanded", String(open));
      };
      h.addEventListener("click", flip);
      h.addEventListener("keydown", function (e) {
        if (e.key === "Enter" || e.key === " ") { e.preventDefault(); flip(); }
      });
    });
  }

  function addStep(node) {
    var follow = nearBottom();
    var block = stepsBlock();
    var list = block.querySelector(".steps-list");
    var line = el("div", { class: "step" });
    line.appendChild(node);
    list.appendChild(line);
    var n = list.childElementCount;
    block.querySelector(".steps-count").textContent = n === 1 ? "1 step" : n + " steps";
    if (follow) scrollToEnd();
    return line;
  }

  function addTask(html) {
    var line = addStep(QP.sanitizeFragment(html));
    makeActToggles(line);
    QP.startCountdowns(line);
    return line;
  }

  // An action of a saved chat, shown as the task showed it (short form).
  var ACTION_ICONS = { intent: "🎯 ", wait: "⏳ ", listen: "👂 ", run: "⚙️ ", load: "📄 " };
  function savedAction(a) {
    var name = String(a.action || "");
    var head = [a.reason, a.target, a.value, a.text].filter(function (v) { return typeof v === "string" && v.trim(); })[0] || "•••";
    var line = el("span", { class: "action-line" }, [
      el("b", { class: "high-lite", text: (ACTION_ICONS[name] || "") + name }), " → " + head
    ]);
    return addStep(line);
  }

  // A file on a local drive ("C:/dir/x.png") as a file: address; "" for
  // anything else. A share ("//server/x"), a device or long-path name
  // ("//?/", "//./") or a relative path is never loaded: fetching it would
  // reach out to another computer just because a message named it.
  function mediaUrl(path) {
    var parts = String(path).replace(/\\/g, "/").split("/");
    if (parts.length < 2 || !/^[A-Za-z]:$/.test(parts[0])) return "";
    var rest = parts.slice(1);
    if (rest.some(function (p) { return p.indexOf(":") >= 0 || p === ".."; })) return "";
    if (typeof window.bridgeMediaUrl === "function") return window.bridgeMediaUrl(parts[0] + "/" + rest.join("/"));
    return "file:///" + parts[0] + "/" + rest.map(encodeURIComponent).join("/");
  }

  function addMedia(path) {
    path = String(path).trim();
    var ext = (/\.([A-Za-z0-9]+)$/.exec(path) || [])[1] || "";
    ext = ext.toLowerCase();
    var name = path.split(/[\\/]/).pop();
    var row = el("div", { class: "msg media" });
    var figure = el("figure");
    var media = null;
    if (/^(png|jpe?g|gif|webp|bmp|avif)$/.test(ext)) media = el("img", { alt: "Generated picture: " + name, loading: "lazy" });
    else if (/^(mp4|webm|mov|m4v|mkv)$/.test(ext)) media = el("video", { controls: true, preload: "metadata", "aria-label": "Generated video: " + name });
    else if (/^(wav|mp3|ogg|flac|m4a|opus)$/.test(ext)) media = el("audio", { controls: true, preload: "metadata", "aria-label": "Generated sound: " + name });
    var url = mediaUrl(path);
    if (media && url) {
      media.addEventListener("error", function () { media.remove(); row.classList.add("unloaded"); });
      media.src = url;
      figure.appendChild(media);
    } else if (media) {
      row.classList.add("unloaded");
    }
    figure.appendChild(el("figcaption", null, [
      el("span", { class: "media-name", text: name, title: path }),
      QP.postButton("openfile", path, "Open", "btn small", "open"),
      QP.postButton("openfolder", path, "Show in folder", "btn small", "folder"),
      QP.postButton("saveas", path, "Save a copy…", "btn small", "save")
    ]));
    row.appendChild(figure);
    return addRow(row);
  }

  window.addMessage = function (kind, text, untranslated) {
    kind = String(kind || "");
    text = text === undefined || text === null ? "" : String(text);
    switch (kind) {
      case "user": return void addUser(text);
      case "task": return void addTask(text);
      case "assistant": return void addAnswer(text, untranslated, "assistant");
      case "talk": return void addAnswer(text, untranslated, "talk");
      case "error": return void addNotice(text, "error", untranslated);
      case "media": return void addMedia(text);
      case "note": return void addNote(text);
      default: return void addNotice(text, "message", untranslated);
    }
  };

  // ------------------------------------------------------------------ saved chats

  function contentText(content) {
    if (typeof content === "string") return content;
    if (Array.isArray(content)) {
      return content.filter(function (p) { return p && p.type === "text"; }).map(function (p) { return String(p.text || ""); }).join("\n");
    }
    return "";
  }

  function showSaved(m) {
    if (!m || typeof m !== "object") return;
    var text = contentText(m.content);
    if (m.role === "user") {
      if (m.data !== undefined) return;  // results gathered for the model, not something the user said
      var stamp = /^\[(\d{4}-\d\d-\d\d) (\d\d:\d\d)\] /.exec(text);
      addUser(stamp ? text.slice(stamp[0].length) : text, stamp ? stamp[2] : "");
    } else if (m.role === "assistant") {
      var action = null;
      try { action = /^\s*[[{]/.test(text) ? JSON.parse(text) : null; } catch (e) { action = null; }
      (Array.isArray(action) ? action : [action]).forEach(function (a) {
        if (!a || typeof a !== "object" || typeof a.action !== "string") {
          if (text.trim()) addAnswer(text, "", "assistant");
          return;
        }
        var shown = typeof m.display === "string" && m.display ? m.display : String(a.text || "");
        var original = m.display ? String(a.text || "") : "";
        if (a.action === "chat" && m.displayRole !== "talk") { if (shown.trim()) addAnswer(shown, original, "assistant"); }
        else if (a.action === "chat" || a.action === "talk") { if (shown.trim()) addAnswer(shown, original, "talk"); }
        else savedAction(a);
      });
    } else if (m.role === "media") {
      if (text.trim()) addMedia(text.replace(/\\/g, "/"));
    }
  }

  window.loadChat = function (list) {
    if (typeof list === "string" && list.trim()) {
      try { list = JSON.parse(list); } catch (e) { list = []; }
    }
    messages.replaceChildren();
    state.userCount = 0;
    state.ended = null;
    cancelEdit();
    QP.stopCountdowns();
    if (Array.isArray(list)) list.forEach(showSaved);
    messages.querySelectorAll(".steps").forEach(closeSteps);
    showWelcome();
    renderSuggest();
    scrollToEnd();
    updateJump();
  };

  // ------------------------------------------------------------------ editing

  function startEdit(row, text) {
    if (state.busy) return;
    cancelEdit();
    state.editIndex = parseInt(row.getAttribute("data-index"), 10);
    row.classList.add("editing");
    $("editBar").hidden = false;
    setInput(text);
    input.focus();
  }

  function cancelEdit() {
    if (state.editIndex < 0) return;
    var row = messages.querySelector(".msg.user.editing");
    if (row) row.classList.remove("editing");
    state.editIndex = -1;
    $("editBar").hidden = true;
  }

  // Drops the edited message and everything after it from the view, as the
  // session drops them from the conversation.
  function truncateFrom(index) {
    var row = messages.querySelector('.msg.user[data-index="' + index + '"]');
    while (row) {
      var next = row.nextElementSibling;
      row.remove();
      row = next;
    }
    state.userCount = index;
  }

  $("editCancelBtn").addEventListener("click", function () { cancelEdit(); setInput(""); input.focus(); });

  // ------------------------------------------------------------------ phase

  window.setPhase = function (text) {
    var s = String(text === undefined || text === null ? "" : text).trim().replace(/(\.\.\.|…)$/, "").trim();
    phase.hidden = !s;
    if (!s) { phaseText.textContent = ""; return; }
    phaseText.textContent = s.charAt(0).toUpperCase() + s.slice(1) + "…";
    phase.classList.toggle("paused", /^paused/i.test(s));
  };

  // ------------------------------------------------------------------ busy and sending

  function closeSteps(block) {
    block.classList.add("closed");
    var title = block.querySelector(".steps-title");
    if (title) title.textContent = "Steps";
    var n = block.querySelector(".steps-list").childElementCount;
    if (n > 6) {
      block.classList.add("folded");
      block.querySelector(".steps-head").setAttribute("aria-expanded", "false");
    }
  }

  function updateSendButton() {
    var stop = state.busy && !input.value.trim();
    sendBtn.classList.toggle("stop", stop);
    sendBtn.querySelector("use").setAttribute("href", stop ? "#i-stop" : "#i-send");
    var label = stop ? (state.stopping ? "Stopping…" : "Stop the task") : state.busy ? "Send to the running task" : "Send";
    sendBtn.setAttribute("aria-label", label);
    sendBtn.title = stop ? label : label + " (Enter)";
    sendBtn.disabled = !state.busy && !input.value.trim();
  }

  function setBusy(on) {
    state.busy = on;
    if (!on) { state.stopping = false; setPaused(false); }
    document.body.classList.toggle("busy", on);
    pauseBtn.hidden = !on;
    messages.querySelectorAll(".steps:not(.closed) .steps-title").forEach(function (t) { t.textContent = on ? "Working" : "Steps"; });
    fine.textContent = on ? "Quavel is using your mouse and keyboard — move the mouse or press Stop to take over."
      : "Enter sends · Shift+Enter adds a line";
    updateSendButton();
    renderSuggest();
  }

  function setPaused(on) {
    state.paused = on;
    pauseBtn.setAttribute("aria-pressed", String(on));
    pauseBtn.setAttribute("aria-label", on ? "Resume" : "Pause");
    pauseBtn.title = on ? "Resume" : "Pause";
    pauseBtn.querySelector("use").setAttribute("href", on ? "#i-play" : "#i-pause");
  }

  pauseBtn.addEventListener("click", function () {
    setPaused(!state.paused);
    post("pause", state.paused ? "1" : "0");
  });

  // setSendBusy(false): a send was refused, the text goes back into the box.
  // setSendBusy(false, canSave, failed, cont, notDone): the task ended.
  // setSendBusy(true, paused): a task runs (the page was loaded again under it).
  window.setSendBusy = function (busy, canSave, failed, cont, notDone) {
    if (busy) {
      setBusy(true);
      setPaused(!!arguments[1]);
      return;
    }
    if (arguments.length >= 5) {
      window.__canSave = !!canSave;
      state.ended = { failed: !!failed, cont: !!cont, notDone: !!notDone };
      state.lastSent = "";
      messages.querySelectorAll(".steps:not(.closed)").forEach(closeSteps);
      QP.stopCountdowns();
      window.setPhase("...");
      input.placeholder = cont ? "Answer Quavel…" : DEFAULT_PLACEHOLDER;
    } else if (state.lastSent && !input.value.trim()) {
      setInput(state.lastSent);
    }
    setBusy(false);
  };

  function chip(label, onClick, primary) {
    var b = el("button", { type: "button", class: "chip" + (primary ? " primary" : ""), text: label });
    b.addEventListener("click", onClick);
    suggest.appendChild(b);
  }

  // Offers after a task: keep a recipe it learned, carry on, or teach it.
  window.renderSuggest = function () {
    suggest.replaceChildren();
    if (state.busy) return;
    if (window.__canSave) {
      chip("Keep what Quavel learned", function () { post("saverecipe"); }, true);
    }
    var ended = state.ended;
    if (ended && (ended.failed || ended.notDone) && !ended.cont) {
      chip("Continue", function () { send("Continue"); });
    }
    if (ended && ended.failed) {
      chip("Teach Quavel how", function () { post("skill", "teach"); });
    }
  };
  var renderSuggest = window.renderSuggest;

  function setInput(text) {
    input.value = text;
    autosize();
    updateSendButton();
  }

  function autosize() {
    input.style.height = "auto";
    input.style.height = Math.min(input.scrollHeight, Math.max(120, window.innerHeight * 0.4)) + "px";
  }

  function send(text) {
    if (!state.busy && state.editIndex >= 0) {
      var index = state.editIndex;
      cancelEdit();
      post("editfrom", String(index));
      truncateFrom(index);
    }
    post("send", text);
    state.lastSent = text;
    state.ended = null;
    setInput("");
    setBusy(true);
  }
  QP.send = send;

  function submit() {
    var text = input.value.trim();
    if (state.busy) {
      // While a task runs: a text goes to it, an empty send stops it.
      post("send", text);
      if (text) setInput("");
      else { state.stopping = true; updateSendButton(); }
      return;
    }
    if (text) send(text);
  }

  $("composer").addEventListener("submit", function (e) { e.preventDefault(); submit(); input.focus(); });

  input.addEventListener("keydown", function (e) {
    if (e.key === "Enter" && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing) {
      e.preventDefault();
      submit();
    } else if (e.key === "Escape" && state.editIndex >= 0) {
      e.preventDefault();
      cancelEdit();
      setInput("");
    }
  });
  input.addEventListener("input", function () { autosize(); updateSendButton(); });
  window.addEventListener("resize", autosize);

  // A file was attached or dropped: its path goes into the message.
  window.addFile = function (path) {
    path = String(path || "").trim();
    if (!path) return;
    var piece = /\s/.test(path) ? "\"" + path + "\"" : path;
    var before = input.value.slice(0, input.selectionStart), after = input.value.slice(input.selectionEnd);
    var pad = before && !/\s$/.test(before) ? " " : "";
    setInput(before + pad + piece + (after && !/^\s/.test(after) ? " " : "") + after);
    input.focus();
  };

  QP.setInput = setInput;
  QP.addRow = addRow;
  updateSendButton();
  autosize();
})();
