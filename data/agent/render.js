// Turns texts from the native side into DOM nodes. Everything is built with
// createElement and text nodes; the only HTML ever parsed is the progress and
// action lines of a task, which come from our own code and still pass a strict
// allow-list (sanitizeFragment) before they reach the page.
(function () {
  "use strict";
  var QP = window.QP = window.QP || {};

  // el("div", {class: "x", "aria-label": "y"}, [child, "text", ...])
  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    if (attrs) {
      for (var name in attrs) {
        var value = attrs[name];
        if (value === null || value === undefined || value === false) continue;
        if (name === "text") node.textContent = value;
        else node.setAttribute(name, value === true ? "" : value);
      }
    }
    if (children) append(node, children);
    return node;
  }

  function append(node, children) {
    for (var i = 0; i < children.length; i++) {
      var c = children[i];
      if (c === null || c === undefined || c === false) continue;
      node.appendChild(typeof c === "string" ? document.createTextNode(c) : c);
    }
    return node;
  }

  var SVG = "http://www.w3.org/2000/svg";
  function icon(name) {
    var svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("focusable", "false");
    var use = document.createElementNS(SVG, "use");
    use.setAttribute("href", "#i-" + name);
    svg.appendChild(use);
    return svg;
  }

  // A button that posts a message when clicked (the click handler lives in agent.js).
  function postButton(type, text, label, cls, iconName, title) {
    var b = el("button", { type: "button", class: cls || "btn", "data-post": type, "data-text": text || null });
    if (iconName) b.appendChild(icon(iconName));
    if (label) {
      if (iconName && cls && cls.indexOf("icon-btn") >= 0) b.setAttribute("aria-label", label);
      else b.appendChild(document.createTextNode(label));
    }
    if (title) b.title = title;
    return b;
  }

  // ---------------------------------------------------------------- inline text

  var MARKERS = {
    settings: { type: "setting", label: "Open Settings" },
    nvidia: { type: "settingnvidia", label: "Connect NVIDIA" },
    restartbrain: { type: "restartbrain", label: "Restart the AI model" }
  };

  var PLAIN_PARTS = [
    "\\[\\[(?<marker>settings|nvidia|restartbrain)\\]\\]",
    "(?<url>https?://[^\\s<>\"'`]*[^\\s<>\"'`.,;:!?)\\]}*_~])",
    "\"(?<qpath>[A-Za-z]:[\\\\/][^\"<>|?*\\r\\n]*[^\"<>|?*\\r\\n\\s])\"",
    "(?<path>(?<![\\w/\\\\])[A-Za-z]:[\\\\/][^\\s<>\"'|?*`]*[^\\s<>\"'|?*`.,;:!)\\]])"
  ];
  var MD_PARTS = [
    "(?<tick>`+)(?<code>[^`]|[^`][\\s\\S]*?[^`])\\k<tick>(?!`)",
    "\\*\\*(?<strong>[^\\s*](?:[\\s\\S]*?[^\\s*])?)\\*\\*",
    "(?<![\\w_])__(?<strong2>[^\\s_](?:[\\s\\S]*?[^\\s_])?)__(?![\\w_])",
    "~~(?<del>[^\\s~](?:[\\s\\S]*?[^\\s~])?)~~",
    "(?<![\\w*])\\*(?<em>[^\\s*](?:[^*]*?[^\\s*])?)\\*(?![\\w*])",
    "(?<![\\w_])_(?<em2>[^\\s_](?:[^_]*?[^\\s_])?)_(?![\\w_])",
    "\\[(?<ltext>[^\\]\\n]+)\\]\\((?<lurl>(?:[^()\\s]|\\([^()\\s]*\\))+)(?:\\s+\"[^\"]*\")?\\)"
  ].concat(PLAIN_PARTS);
  var WHOLE_PATH = /^[A-Za-z]:[\\/][^<>"|?*\r\n]*[^<>"|?*\r\n\s]$/;
  var PLAIN_RE = new RegExp(PLAIN_PARTS.join("|"), "g");
  var MD_RE = new RegExp(MD_PARTS.join("|"), "g");

  function isWebUrl(url) { return /^(https?:\/\/|mailto:)/i.test(url); }

  function fileUrlToPath(url) {
    var rest = url.replace(/^file:\/+/i, "");
    try { rest = decodeURIComponent(rest); } catch (e) { /* keep it as written */ }
    return rest;
  }

  function pathNode(path) {
    var wrap = el("span", { class: "path" });
    var open = el("button", { type: "button", class: "path-open", "data-post": "openfile", "data-text": path, title: "Open" });
    open.appendChild(icon("file"));
    open.appendChild(document.createTextNode(path));
    wrap.appendChild(open);
    wrap.appendChild(postButton("openfolder", path, "Show in folder", "icon-btn mini", "folder", "Show in folder"));
    wrap.appendChild(postButton("saveas", path, "Save a copy", "icon-btn mini", "save", "Save a copy…"));
    return wrap;
  }

  function linkNode(url, label, markdown) {
    var a = el("a", { href: url, class: "link", rel: "noreferrer noopener", target: "_blank", title: url });
    if (markdown) inline(label, a, { markdown: true, noLinks: true });
    else a.textContent = label;
    return a;
  }

  function textWithBreaks(text, parent) {
    var lines = text.split("\n");
    for (var i = 0; i < lines.length; i++) {
      if (i) parent.appendChild(document.createElement("br"));
      if (lines[i]) parent.appendChild(document.createTextNode(lines[i]));
    }
  }

  // Renders one run of text into parent: markers become buttons, addresses
  // links, Windows paths file chips; with markdown also code, emphasis and
  // [text](address) links.
  function inline(text, parent, opts) {
    opts = opts || {};
    // A fresh expression per call: the emphasis cases call this recursively.
    var re = new RegExp((opts.markdown ? MD_RE : PLAIN_RE).source, "g");
    var last = 0, m;
    while ((m = re.exec(text))) {
      var g = m.groups;
      var node = null;
      if (opts.noLinks && (g.url || g.lurl || g.path || g.qpath || g.marker)) continue;
      if (g.marker) {
        var mk = MARKERS[g.marker];
        node = postButton(mk.type, "", mk.label, "btn small marker");
      } else if (g.url) {
        node = linkNode(g.url, g.url, false);
      } else if (g.qpath || g.path) {
        node = pathNode(g.qpath || g.path);
      } else if (g.tick) {
        var code = g.code.replace(/^ (.*) $/, "$1");
        // Answers often put a file's path in backticks: it still opens.
        node = opts.noLinks || !WHOLE_PATH.test(code) ? el("code", { text: code }) : pathNode(code);
      } else if (g.strong || g.strong2) {
        node = inline(g.strong || g.strong2, el("strong"), opts);
      } else if (g.del) {
        node = inline(g.del, el("del"), opts);
      } else if (g.em || g.em2) {
        node = inline(g.em || g.em2, el("em"), opts);
      } else if (g.ltext) {
        if (isWebUrl(g.lurl)) node = linkNode(g.lurl, g.ltext, true);
        else if (/^file:/i.test(g.lurl)) node = pathNode(fileUrlToPath(g.lurl));
        else node = inline(g.ltext, el("span"), opts);
      }
      if (!node) continue;
      if (m.index > last) textWithBreaks(text.slice(last, m.index), parent);
      parent.appendChild(node);
      last = m.index + m[0].length;
    }
    if (last < text.length) textWithBreaks(text.slice(last), parent);
    return parent;
  }

  // The markers stand at the end of a text (translation keeps them there):
  // their buttons form one row under it.
  function gatherMarkers(parent) {
    var buttons = parent.querySelectorAll(".btn.marker");
    if (!buttons.length) return parent;
    var row = el("div", { class: "marker-row" });
    buttons.forEach(function (b) {
      var before = b.previousSibling;
      if (before && before.nodeType === 3 && !before.nodeValue.trim()) before.remove();
      row.appendChild(b);
    });
    var last = parent.lastChild;
    while (last && ((last.nodeType === 3 && !last.nodeValue.trim()) || last.nodeName === "BR")) {
      last.remove();
      last = parent.lastChild;
    }
    if (last && last.nodeType === 3) last.nodeValue = last.nodeValue.replace(/\s+$/, "");
    parent.appendChild(row);
    return parent;
  }

  // Plain text from the native side: line breaks kept, markers, links and paths live.
  function renderText(text, parent) {
    return gatherMarkers(inline(String(text).replace(/\r\n?/g, "\n"), parent || document.createDocumentFragment(), {}));
  }

  // ------------------------------------------------------------------- Markdown

  var FENCE = /^ {0,3}(`{3,}|~{3,})\s*([\w+#.-]*)/;
  var HEADING = /^ {0,3}(#{1,6})\s+(.*?)(?:\s+#+)?\s*$/;
  var RULE = /^ {0,3}([-*_])(?:\s*\1){2,}\s*$/;
  var QUOTE = /^ {0,3}> ?/;
  var LIST = /^(\s*)([-*+]|\d{1,9}[.)])\s+(.*)$/;
  var TABLE_SEP = /^\s*\|?\s*:?-{2,}:?\s*(?:\|\s*:?-{2,}:?\s*)*\|?\s*$/;

  function blank(line) { return /^\s*$/.test(line); }
  function indentOf(line) { return line.match(/^\s*/)[0].replace(/\t/g, "    ").length; }

  function startsBlock(line, next) {
    return FENCE.test(line) || HEADING.test(line) || RULE.test(line) || QUOTE.test(line) || LIST.test(line) ||
      (line.indexOf("|") >= 0 && next !== undefined && TABLE_SEP.test(next) && next.indexOf("|") >= 0);
  }

  function tableCells(line) {
    var s = line.trim().replace(/^\|/, "").replace(/\|$/, "");
    var cells = [], cur = "";
    for (var i = 0; i < s.length; i++) {
      if (s[i] === "\\" && s[i + 1] === "|") { cur += "|"; i++; } else if (s[i] === "|") { cells.push(cur.trim()); cur = ""; } else cur += s[i];
    }
    cells.push(cur.trim());
    return cells;
  }

  function codeBlock(lang, code) {
    var box = el("div", { class: "code" });
    var bar = el("div", { class: "code-bar" }, [el("span", { class: "code-lang", text: lang || "text" })]);
    var copy = el("button", { type: "button", class: "icon-btn mini code-copy", "aria-label": "Copy code", title: "Copy" }, [icon("copy")]);
    bar.appendChild(copy);
    // A block that is a web page or a drawing can be saved as a document.
    if (/^(html?|svg|xml)$/i.test(lang) || /^\s*<(!doctype|html|svg)\b/i.test(code)) {
      bar.appendChild(el("button", { type: "button", class: "icon-btn mini code-save", "aria-label": "Save as a file", title: "Save…" }, [icon("save")]));
    }
    box.appendChild(bar);
    box.appendChild(el("pre", null, [el("code", { text: code })]));
    return box;
  }

  function listBlock(lines, i, parent) {
    var first = LIST.exec(lines[i]);
    var indent = indentOf(first[1]);
    var ordered = /\d/.test(first[2]);
    var list = el(ordered ? "ol" : "ul");
    if (ordered && parseInt(first[2], 10) !== 1) list.setAttribute("start", String(parseInt(first[2], 10)));
    while (i < lines.length) {
      var m = LIST.exec(lines[i]);
      if (!m || indentOf(m[1]) !== indent || /\d/.test(m[2]) !== ordered) break;
      var content = indent + m[2].length + 1;
      var body = [m[3]];
      i++;
      while (i < lines.length) {
        var l = lines[i];
        if (blank(l)) {
          if (i + 1 < lines.length && !blank(lines[i + 1]) && indentOf(lines[i + 1]) > indent) { body.push(""); i++; continue; }
          break;
        }
        var lm = LIST.exec(l);
        if (lm && indentOf(lm[1]) <= indent) break;
        if (!lm && indentOf(l) <= indent && startsBlock(l, lines[i + 1])) break;
        body.push(l.replace(new RegExp("^ {0," + content + "}"), ""));
        i++;
      }
      var li = el("li");
      if (body.length === 1) inline(body[0], li, { markdown: true });
      else blocks(body, li);
      list.appendChild(li);
    }
    parent.appendChild(list);
    return i;
  }

  function tableBlock(lines, i, parent) {
    var head = tableCells(lines[i]);
    var aligns = tableCells(lines[i + 1]).map(function (c) {
      return /^:-+:$/.test(c) ? "center" : /-:$/.test(c) ? "right" : "";
    });
    var table = el("table");
    var tr = el("tr");
    head.forEach(function (c, k) { tr.appendChild(inline(c, el("th", { style: aligns[k] ? "text-align:" + aligns[k] : null }), { markdown: true })); });
    table.appendChild(el("thead", null, [tr]));
    var tbody = el("tbody");
    i += 2;
    while (i < lines.length && !blank(lines[i]) && lines[i].indexOf("|") >= 0) {
      var row = el("tr");
      tableCells(lines[i]).forEach(function (c, k) {
        if (k < head.length) row.appendChild(inline(c, el("td", { style: aligns[k] ? "text-align:" + aligns[k] : null }), { markdown: true }));
      });
      tbody.appendChild(row);
      i++;
    }
    table.appendChild(tbody);
    parent.appendChild(el("div", { class: "table-wrap" }, [table]));
    return i;
  }

  function blocks(lines, parent) {
    var i = 0, m;
    while (i < lines.length) {
      var line = lines[i];
      if (blank(line)) { i++; continue; }
      if ((m = FENCE.exec(line))) {
        var fence = m[1], code = [];
        i++;
        while (i < lines.length && !new RegExp("^ {0,3}" + fence[0] + "{" + fence.length + ",}\\s*$").test(lines[i])) code.push(lines[i++]);
        i++;
        parent.appendChild(codeBlock(m[2], code.join("\n")));
        continue;
      }
      if ((m = HEADING.exec(line))) {
        parent.appendChild(inline(m[2], el("h" + Math.min(6, m[1].length + 2)), { markdown: true }));
        i++;
        continue;
      }
      if (RULE.test(line)) { parent.appendChild(el("hr")); i++; continue; }
      if (QUOTE.test(line)) {
        var quoted = [];
        while (i < lines.length && !blank(lines[i]) && (QUOTE.test(lines[i]) || !startsBlock(lines[i], lines[i + 1]))) {
          quoted.push(lines[i].replace(QUOTE, ""));
          i++;
        }
        var bq = el("blockquote");
        blocks(quoted, bq);
        parent.appendChild(bq);
        continue;
      }
      if (LIST.test(line)) { i = listBlock(lines, i, parent); continue; }
      if (line.indexOf("|") >= 0 && i + 1 < lines.length && TABLE_SEP.test(lines[i + 1])) { i = tableBlock(lines, i, parent); continue; }
      var para = [line.trim()];
      i++;
      while (i < lines.length && !blank(lines[i]) && !startsBlock(lines[i], lines[i + 1])) para.push(lines[i++].trim());
      parent.appendChild(inline(para.join("\n"), el("p"), { markdown: true }));
    }
    return parent;
  }

  function renderMarkdown(text, parent) {
    return gatherMarkers(blocks(String(text).replace(/\r\n?/g, "\n").split("\n"), parent || document.createDocumentFragment()));
  }

  // ------------------------------------------------------ task line fragments

  // Our own progress and action lines use only these tags, classes and
  // attributes; anything else is unwrapped to its text or dropped.
  var KEEP_TAGS = { B: 1, I: 1, EM: 1, STRONG: 1, SPAN: 1, DIV: 1, BR: 1, CODE: 1, SMALL: 1 };
  var DROP_TAGS = { SCRIPT: 1, STYLE: 1, TEMPLATE: 1, IFRAME: 1, OBJECT: 1, EMBED: 1, NOSCRIPT: 1, TEXTAREA: 1,
    SELECT: 1, TITLE: 1, SVG: 1, MATH: 1, HEAD: 1, LINK: 1, META: 1, IMG: 1, VIDEO: 1, AUDIO: 1, INPUT: 1, BUTTON: 1, FORM: 1 };
  var KEEP_CLASSES = { "action-line": 1, "high-lite": 1, countdown: 1, act: 1, "act-head": 1, "act-arrow": 1,
    "act-reason": 1, "act-detail": 1 };
  var SAFE_STYLE = /^\s*color\s*:\s*#[0-9a-f]{3,8}\s*;?\s*$/i;

  function cleanAttributes(node) {
    for (var i = node.attributes.length - 1; i >= 0; i--) {
      var a = node.attributes[i], keep = false;
      if (a.name === "class") {
        var kept = a.value.split(/\s+/).filter(function (c) { return KEEP_CLASSES[c] === 1; });
        if (kept.length) { node.setAttribute("class", kept.join(" ")); keep = true; }
      } else if (a.name === "data-ms") {
        keep = /^\d{1,12}$/.test(a.value);
      } else if (a.name === "style") {
        keep = SAFE_STYLE.test(a.value);
      }
      if (!keep) node.removeAttribute(a.name);
    }
  }

  function cleanTree(parent) {
    var child = parent.firstChild;
    while (child) {
      var next = child.nextSibling;
      if (child.nodeType === 1) {
        var tag = child.tagName.toUpperCase();
        if (DROP_TAGS[tag] || child.namespaceURI !== "http://www.w3.org/1999/xhtml") {
          parent.removeChild(child);
        } else if (!KEEP_TAGS[tag]) {
          cleanTree(child);
          next = child.firstChild || next;
          while (child.firstChild) parent.insertBefore(child.firstChild, child);
          parent.removeChild(child);
        } else {
          cleanAttributes(child);
          cleanTree(child);
        }
      } else if (child.nodeType !== 3) {
        parent.removeChild(child);
      }
      child = next;
    }
  }

  function sanitizeFragment(html) {
    // A template's content is inert: nothing in it loads or runs while we clean it.
    var t = document.createElement("template");
    t.innerHTML = String(html);
    cleanTree(t.content);
    return document.importNode(t.content, true);
  }

  // ----------------------------------------------------------------- countdowns

  var running = [];
  var timer = 0;

  function clockText(ms) {
    var s = Math.ceil(ms / 1000), h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = s % 60;
    var two = function (n) { return (n < 10 ? "0" : "") + n; };
    return (h ? h + ":" + two(m) : String(m)) + ":" + two(sec);
  }

  function tick() {
    var now = Date.now();
    running = running.filter(function (c) {
      var left = Math.max(0, c.total - (now - c.start));
      c.node.textContent = clockText(left);
      c.node.style.setProperty("--done", ((c.total - left) / c.total * 100).toFixed(1) + "%");
      if (left > 0) return true;
      c.node.classList.add("done");
      return false;
    });
    if (!running.length) { clearInterval(timer); timer = 0; }
  }

  // Waits shown in a line count down live; the line says how long is left.
  function startCountdowns(root) {
    var nodes = root.querySelectorAll(".countdown[data-ms]");
    for (var i = 0; i < nodes.length; i++) {
      var total = parseInt(nodes[i].getAttribute("data-ms"), 10);
      if (!(total > 0)) continue;
      nodes[i].setAttribute("title", nodes[i].textContent);
      running.push({ node: nodes[i], total: total, start: Date.now() });
    }
    if (running.length && !timer) timer = setInterval(tick, 250);
    if (running.length) tick();
  }

  // The task ended: whatever was still waiting is over.
  function stopCountdowns() {
    running.forEach(function (c) { c.node.classList.add("done"); });
    running = [];
    if (timer) { clearInterval(timer); timer = 0; }
  }

  QP.el = el;
  QP.append = append;
  QP.icon = icon;
  QP.postButton = postButton;
  QP.renderText = renderText;
  QP.renderMarkdown = renderMarkdown;
  QP.sanitizeFragment = sanitizeFragment;
  QP.startCountdowns = startCountdowns;
  QP.stopCountdowns = stopCountdowns;
  QP.fileUrlToPath = fileUrlToPath;
})();
