// The surface gallery. Data arrive as scripts (data/*.js, loaded by common.js's load):
// data/gallery.js carries what the first screen needs; the statistics (data/stats/N.js)
// and the landblocks' surface lists (data/landblocks/HH.js) load when first asked for.
// Only the tiles on screen exist in the DOM. A person's corrections are kept in the browser
// (localStorage, under the gallery's key) and exported as corrections.json.
"use strict";
(function () {
  const { load, showError, hex, did, lbName, thousands, counted, deltas, normaliseHex, el,
    categoryColours, twoFrames, download } = window.qvPage;
  let colours = [];

  // The category set (in the order the corrections file documents it) and the classifier's
  // rules (R, G, B mean channels, L luminance, V its variance, H hue, S saturation, F the
  // surface type; the first that holds decides) come with the data, from the classifier's
  // own table.
  let CATEGORIES = [];
  let RULES = [];
  // The surface type's bits that the rules read.
  const FLAGS = [[0x04, "foliage (rule 3)"], [0x10, "water (rule 2; excludes lava)"],
    [0x40, "lava (rule 1)"]];
  const KINDS = ["meshes", "setups", "cells", "landblocks"];
  const KIND_ONE = ["mesh", "setup", "cell", "landblock"];

  // ---- state --------------------------------------------------------------------------
  const TILE_W = 128, TILE_H = 164, PIC = 96, DETAIL_PIC = 192, STRIP_PIC = 48;
  const S = {
    g: null,
    ids: [],            // surface ids, ascending
    labels: [],         // "0x08000010"
    cat: null,          // category index per surface
    index: new Map(),   // id -> surface index
    failIndex: new Map(),
    lbKeys: [],
    lbPos: new Map(),   // key -> position in lbKeys
    scope: null,        // null: every surface; else the landblock's surface indices
    scopeFailures: null,
    landblock: null,
    cats: new Set(),
    rule: null,         // the number of the rule that decided each surface (0 unknown)
    rules: new Set(),   // the rule filter: the numbers shown (none: every rule)
    ruleList: [],       // the rule filter's entries: rule numbers, 0 for "not recorded"
    query: "",
    view: [],
    selected: -1,
    pick: 0,            // the latest landblock asked for wins over slower earlier ones
    detail: null,       // what the details panel shows, as in the address: "s=0x…", "f=0x…"
    ruleCat: null,      // the rules' category index per surface
    runFixed: new Map(),  // surface index -> note of the correction the run applied
    stale: new Map(),   // surface index -> the run's stale correction
    mine: new Map(),    // did -> the person's correction {category (null: back to the
                        // rules), note, fingerprint, surface_type}
    review: "",         // "", "corrected", "uncorrected", "stale"
    sort: "id",         // "id", "landblocks", "size", "doubt", "confidence"
    notice: "",         // what the address asked for that the page could not show
    sel: new Set(),     // the surfaces picked for a step over many (indices)
    anchor: -1,         // where a Shift-click or Shift-arrow range starts (an index)
    undo: [],           // the steps over the person's corrections, latest last
    doubt: null,        // doubt per surface (0 to 1, null unknown); null when the run has none
    suggestion: new Map(),  // surface index -> {category, confidence, from}
    confidence: null,   // each surface's suggestion confidence, -1 without one (for the sort)
    groups: { twins: new Map(), texture: new Map() },  // surface index -> its group's indices
  };

  const grid = document.getElementById("grid");
  const scroller = document.getElementById("grid-scroll");
  const pool = [];
  let cols = 1;

  // ---- pictures -----------------------------------------------------------------------
  function picture(i, size) {
    const p = S.g.pictures;
    const atlas = Math.floor(i / p.per_atlas);
    const slot = i % p.per_atlas;
    const inAtlas = Math.min(p.per_atlas, S.ids.length - atlas * p.per_atlas);
    const wide = Math.min(p.cols, inAtlas);
    const high = Math.ceil(inAtlas / p.cols);
    return {
      url: "pictures/" + atlas + ".png",
      size: wide * size + "px " + high * size + "px",
      position: -(slot % p.cols) * size + "px " + -Math.floor(slot / p.cols) * size + "px",
    };
  }

  function paintPicture(node, i, size) {
    const pic = picture(i, size);
    node.style.backgroundImage = 'url("' + pic.url + '")';
    node.style.backgroundSize = pic.size;
    node.style.backgroundPosition = pic.position;
  }

  // ---- the grid -----------------------------------------------------------------------
  function makeTile() {
    const pic = el("div", { class: "pic" });
    const id = el("div", { class: "id" });
    const chip = el("span", { class: "chip" });
    const name = el("span", { class: "name" });
    const rules = el("span", { class: "rules" });
    const arrow = el("span", { class: "arrow" });
    const cat = el("div", { class: "cat" }, [chip, rules, arrow, name]);
    const lbn = el("div", { class: "lbn" });
    const flag = el("div", { class: "flag", text: "needs a new look" });
    const tile = el("div", { class: "tile", tabindex: "0", role: "button" }, [pic, flag, id, cat, lbn]);
    tile.qv = { pic, id, chip, name, rules, arrow, lbn, index: -1, key: "" };
    grid.append(tile);
    return tile;
  }

  function render() {
    const width = scroller.clientWidth;
    cols = Math.max(1, Math.floor(width / TILE_W));
    const cell = Math.max(TILE_W, Math.floor(width / cols));
    const rows = Math.ceil(S.view.length / cols);
    grid.style.height = rows * TILE_H + "px";
    const top = scroller.scrollTop;
    const first = Math.max(0, Math.floor(top / TILE_H) - 1);
    const last = Math.min(rows, Math.ceil((top + scroller.clientHeight) / TILE_H) + 1);
    const begin = first * cols;
    const end = Math.min(S.view.length, last * cols);
    let used = 0;
    for (let k = begin; k < end; k++, used++) {
      const tile = pool[used] || (pool[used] = makeTile());
      const i = S.view[k];
      const q = tile.qv;
      const c = category(i);
      const fixed = corrected(i);
      const stale = S.stale.has(i) && !S.mine.has(S.labels[i]);
      const sug = suggestedView() ? S.suggestion.get(i) : undefined;
      const key = c + (fixed ? "c" : "") + (stale ? "s" : "") + (sug ? "g" : "");
      if (q.index !== i || q.key !== key) {
        if (q.index !== i) paintPicture(q.pic, i, PIC);
        q.index = i;
        q.key = key;
        q.id.textContent = S.labels[i];
        q.name.textContent = S.g.categories[c];
        q.rules.textContent = fixed ? S.g.categories[S.ruleCat[i]] : "";
        q.arrow.textContent = fixed ? "→" : "";
        q.chip.style.background = colours[c];
        const n = S.g.lbn[i];
        q.lbn.textContent = sug ? "→ " + sug.category + " · " + percent(sug.confidence)
          : counted(n, "landblock");
        tile.classList.toggle("suggestion", !!sug);
        if (sug) tile.dataset.suggested = sug.category; else delete tile.dataset.suggested;
        tile.classList.toggle("corrected", fixed);
        tile.classList.toggle("stale", stale);
        tile.dataset.index = String(i);
        tile.dataset.did = S.labels[i];
        tile.dataset.category = S.g.categories[c];
        tile.dataset.landblocks = String(n);
        if (fixed) tile.dataset.rules = S.g.categories[S.ruleCat[i]]; else delete tile.dataset.rules;
        if (stale) tile.dataset.stale = "1"; else delete tile.dataset.stale;
      }
      tile.style.transform = "translate(" + (k % cols) * cell + "px," + Math.floor(k / cols) * TILE_H + "px)";
      tile.classList.toggle("selected", i === S.selected);
      tile.classList.toggle("picked", S.sel.has(i));
      tile.setAttribute("aria-selected", String(S.sel.has(i)));
      tile.hidden = false;
    }
    for (let u = used; u < pool.length; u++) {
      if (!pool[u].hidden) {
        pool[u].hidden = true;
        pool[u].qv.index = -1;
        pool[u].qv.key = "";
        delete pool[u].dataset.did;
      }
    }
  }

  // The surfaces in scope that the search keeps, then those of the chosen categories.
  function recompute() {
    const q = S.query;
    for (const m of S.mine.values()) if (m.category) categoryIndex(m.category);
    const counts = new Array(S.g.categories.length).fill(0);
    const ruleCounts = new Uint32Array(256);  // by rule number
    const anyRule = S.rules.size > 0, anyCat = S.cats.size > 0;
    const reviewCounts = { corrected: 0, uncorrected: 0, stale: 0, selected: 0 };
    const suggestedCounts = new Map();
    const view = [];
    const consider = (i) => {
      if (q && S.labels[i].indexOf(q, 2) < 0) return;
      const fixed = corrected(i);
      const stale = S.stale.has(i) && !S.mine.has(S.labels[i]);
      reviewCounts[fixed ? "corrected" : "uncorrected"]++;
      if (stale) reviewCounts.stale++;
      if (S.sel.has(i)) reviewCounts.selected++;
      const sug = openSuggestion(i);
      if (sug) suggestedCounts.set(sug.category, (suggestedCounts.get(sug.category) || 0) + 1);
      if (S.review === "corrected" && !fixed) return;
      if (S.review === "uncorrected" && fixed) return;
      if (S.review === "stale" && !stale) return;
      if (S.review === "selected" && !S.sel.has(i)) return;
      if (suggestedView() && !(sug && "suggested:" + sug.category === S.review)) return;
      // Each filter's counts are of what the other filters keep.
      const c = category(i);
      const r = S.rule[i];
      const byRule = !anyRule || S.rules.has(r);
      const byCat = !anyCat || S.cats.has(c);
      if (byRule) counts[c]++;
      if (byCat) ruleCounts[r]++;
      if (byRule && byCat) view.push(i);
    };
    if (S.scope) for (const i of S.scope) consider(i);
    else for (let i = 0; i < S.ids.length; i++) consider(i);
    if (S.sort === "landblocks") view.sort((a, b) => S.g.lbn[b] - S.g.lbn[a] || a - b);
    else if (S.sort === "size") view.sort((a, b) => S.g.px[b] - S.g.px[a] || a - b);
    else if (S.sort === "doubt" && S.doubt) {
      const d = (i) => (S.doubt[i] === null ? -1 : S.doubt[i]);
      view.sort((a, b) => d(b) - d(a) || a - b);
    }
    else if (S.sort === "confidence" && S.suggestion.size) {
      const f = S.confidence;
      view.sort((a, b) => f[b] - f[a] || a - b);
    }
    else if (S.scope) view.sort((a, b) => a - b);
    S.view = view;
    drawCategories(counts);
    drawRules(ruleCounts);
    drawReview(reviewCounts, suggestedCounts);
    const shown = document.getElementById("shown");
    const total = S.scope ? S.scope.length : S.ids.length;
    shown.dataset.count = String(view.length);
    let text = "Showing " + thousands(view.length) + " of " + counted(total, "surface");
    if (S.landblock !== null) text += " of landblock " + lbName(S.landblock);
    if (q) text += ", id containing " + q;
    if (S.rules.size) {
      const numbers = [...S.rules].sort((a, b) => a - b);
      text += numbers.length === 1 && numbers[0] === 0 ? ", rule not recorded"
        : ", decided by rule" + (numbers.length === 1 ? " " : "s ") +
          numbers.map((r) => (r === 0 ? "not recorded" : String(r))).join(", ");
    }
    if (S.review) text += ", " + reviewName(S.review);
    if (S.sort !== "id") text += ", " + SORT_NAMES[S.sort];
    shown.textContent = text;
    const notice = document.getElementById("notice");
    let message = S.notice;
    if (!message && q && q.length >= 7 && view.length === 0) {
      const id = parseInt(q, 16);
      if (S.failIndex.has(id)) message = did(id) + " failed to decode: see its entry under Failed surfaces.";
    }
    notice.textContent = message;
    notice.hidden = !message;
    drawBulk();
    render();
    writeAddress();
  }

  function drawCategories(counts) {
    const list = document.getElementById("cats");
    const focused = list.contains(document.activeElement) ? document.activeElement.dataset.cat : null;
    const max = Math.max(1, ...counts);
    list.replaceChildren(...S.g.categories.map((name, c) => {
      const n = counts[c];
      const li = el("li", { role: "checkbox", tabindex: "0", "aria-checked": String(S.cats.has(c)),
        dataset: { cat: name, index: String(c), count: String(n) } }, [
        el("span", { class: "chip", style: "background:" + colours[c] }),
        el("span", { class: "name", text: name }),
        el("span", { class: "count", text: thousands(n) }),
        el("span", { class: "bar", style: "width:" + (n / max) * 200 + "px" }),
      ]);
      if (S.cats.has(c)) li.classList.add("on");
      if (n === 0) li.classList.add("none");
      return li;
    }));
    document.getElementById("cat-clear").hidden = S.cats.size === 0;
    // Redrawn lists keep the keyboard where it was.
    if (focused !== null) {
      const again = list.querySelector('li[data-cat="' + CSS.escape(focused) + '"]');
      if (again) again.focus();
    }
  }

  // The rule filter: each rule of the classifier's table, its number, what it gives and its
  // condition, as the details show them, with the surfaces it decided among those shown. Built
  // once; a redraw changes only the counts and the marks (the wrapped conditions keep their
  // layout, which a world-sized view would otherwise pay for at every filter change).
  function buildRules() {
    document.getElementById("rules").replaceChildren(...S.ruleList.map((r) => {
      const rule = RULES.get(r);
      return el("li", { role: "checkbox", tabindex: "0", "aria-checked": "false",
        dataset: { rule: String(r), count: "0" } }, [
        el("span", { class: "number", text: rule ? String(r) : "?" }),
        el("span", { class: "name" }, rule ? [
          el("span", { class: "gives", text: "→ " + rule.gives }),
          el("span", { class: "condition", text: rule.condition })] : ["not recorded"]),
        el("span", { class: "count", text: "0" }),
        el("span", { class: "bar" }),
      ]);
    }));
  }

  function drawRules(counts) {
    const max = Math.max(1, ...S.ruleList.map((r) => counts[r]));
    for (const li of document.getElementById("rules").children) {
      const r = Number(li.dataset.rule);
      const n = counts[r];
      const on = S.rules.has(r);
      if (li.dataset.count !== String(n)) {
        li.dataset.count = String(n);
        li.querySelector(".count").textContent = thousands(n);
      }
      li.querySelector(".bar").style.width = (n / max) * 180 + "px";
      li.setAttribute("aria-checked", String(on));
      li.classList.toggle("on", on);
      li.classList.toggle("none", n === 0);
    }
    document.getElementById("rule-clear").hidden = S.rules.size === 0;
  }

  function resetScroll() { scroller.scrollTop = 0; }

  // ---- the review ---------------------------------------------------------------------
  const REVIEW_NAMES = { corrected: "corrected", uncorrected: "not corrected",
    stale: "needing a new look" };
  const SORT_NAMES = { landblocks: "most used first", size: "largest first", doubt: "most doubtful first",
    confidence: "most confident suggestion first" };
  const reviewName = (r) => REVIEW_NAMES[r] || (r === "selected" ? "selected"
    : "suggested " + r.slice("suggested:".length));
  const suggestedView = () => S.review.startsWith("suggested:");
  const percent = (x) => Math.round(x * 100) + " %";
  const storeKey = () => "qv-gallery-corrections:" + (S.g.key || S.g.portal_dat + "|" + S.g.cell_dat);

  // The index of a category name, added to the page's list when no surface had it yet.
  function categoryIndex(name) {
    let c = S.g.categories.indexOf(name);
    if (c < 0) {
      c = S.g.categories.push(name) - 1;
      colours = categoryColours(S.g.categories);
    }
    return c;
  }

  // The category a surface shows: the person's correction, else the run's final one.
  function category(i) {
    const m = S.mine.get(S.labels[i]);
    if (!m) return S.cat[i];
    return m.category === null ? S.ruleCat[i] : categoryIndex(m.category);
  }

  function corrected(i) {
    const m = S.mine.get(S.labels[i]);
    return m ? m.category !== null : S.runFixed.has(i);
  }

  function loadMine() {
    let kept = {};
    try {
      kept = JSON.parse(localStorage.getItem(storeKey()) || "{}") || {};
    } catch (e) {
      kept = {};
    }
    for (const [d, m] of Object.entries(kept)) {
      if (S.index.has(parseInt(d, 16)) && m && (m.category === null || CATEGORIES.includes(m.category))) {
        S.mine.set(d, m);
      }
    }
  }

  function saveMine() {
    try {
      localStorage.setItem(storeKey(), JSON.stringify(Object.fromEntries(S.mine)));
      return true;
    } catch (e) {
      showError(new Error("the browser would not keep the corrections (" + e.message +
        "): export them before leaving the page"));
      return false;
    }
  }

  function drawReview(counts, suggested) {
    const list = document.getElementById("review");
    const focused = list.contains(document.activeElement) ? document.activeElement.dataset.review : null;
    const filters = ["corrected", "uncorrected", "stale"];
    if (S.sel.size || S.review === "selected") filters.push("selected");
    // One filter per suggested category, listed while its suggestions are open (or it is on).
    const names = new Set(suggested.keys());
    if (suggestedView()) names.add(S.review.slice("suggested:".length));
    for (const name of [...names].sort()) {
      const r = "suggested:" + name;
      filters.push(r);
      counts[r] = suggested.get(name) || 0;
    }
    list.replaceChildren(...filters.map((r) => {
      const sug = r.startsWith("suggested:");
      const li = el("li", { role: "radio", tabindex: "0", "aria-checked": String(S.review === r),
        dataset: { review: r, count: String(counts[r]) } }, [
        el("span", { class: "chip " + (sug ? "suggested" : r),
          style: sug ? "background:" + colours[categoryIndex(r.slice(10))] : "" }),
        el("span", { class: "name", text: reviewName(r) }),
        el("span", { class: "count", text: thousands(counts[r]) }),
      ]);
      if (S.review === r) li.classList.add("on");
      if (counts[r] === 0) li.classList.add("none");
      return li;
    }));
    if (focused) {
      const again = list.querySelector('li[data-review="' + CSS.escape(focused) + '"]');
      if (again) again.focus();
    }
    const mine = [...S.mine.values()].filter((m) => m.category !== null).length;
    const undone = S.mine.size - mine;
    const applied = S.g.corrections.filter((c) => c.state === "applied").length;
    document.getElementById("review-status").textContent =
      thousands(mine) + (mine === 1 ? " correction" : " corrections") + " of yours kept in this browser" +
      (undone ? ", " + thousands(undone) + " of the run's undone" : "") +
      "; the run applied " + thousands(applied) + ".";
  }

  // The run's corrections: applied ones, and apart the stale ones (not applied: their
  // picture or type changed since someone looked).
  function drawRunCorrections() {
    const item = (c) => el("li", { dataset: { did: c.did, state: c.state }, tabindex: "0", role: "button" }, [
      el("code", { text: c.did }), " ",
      el("span", { class: "name", text: c.category }),
      c.note ? el("span", { class: "reason", text: " “" + c.note + "”" }) : "",
      c.why ? el("div", { class: "reason", text: c.why }) : "",
    ]);
    for (const state of ["applied", "stale"]) {
      const rows = S.g.corrections.filter((c) => c.state === state);
      document.getElementById(state + "-title").textContent =
        (state === "applied" ? "Corrections the run applied" : "Stale corrections (not applied)") +
        " (" + thousands(rows.length) + ")";
      document.getElementById(state).replaceChildren(...rows.map(item));
      document.getElementById(state + "-section").hidden = rows.length === 0;
    }
  }

  // Opens a surface or a failure by its id: the search narrowed to it, its details shown.
  function openId(id) {
    if (S.index.has(id)) {
      const search = document.getElementById("search");
      search.value = did(id);
      S.query = hex(id, 8);
      recompute();
      return showSurface(S.index.get(id));
    }
    if (S.failIndex.has(id)) { showFailure(S.failIndex.get(id)); return Promise.resolve(); }
    S.notice = "No surface " + did(id) + " in this gallery.";
    recompute();
    return Promise.resolve();
  }

  // The person's corrections and the run's applied ones, the person's winning for the same
  // surface; each entry with the fingerprint and surface type that were seen.
  function exportEntries() {
    const entries = new Map();
    const need = [];
    for (const c of S.g.corrections) {
      if (c.state !== "applied") continue;
      const e = { did: c.did, category: c.category };
      if (c.note) e.note = c.note;
      if (c.fingerprint !== undefined) e.fingerprint = c.fingerprint;
      if (c.surface_type !== undefined) e.surface_type = c.surface_type;
      entries.set(c.did, e);
      const i = S.index.get(parseInt(c.did, 16));
      if (i !== undefined && (e.fingerprint === undefined || e.surface_type === undefined)) need.push([e, i]);
    }
    for (const [d, m] of S.mine) {
      if (m.category === null) { entries.delete(d); continue; }
      const e = { did: d, category: m.category };
      if (m.note) e.note = m.note;
      if (m.fingerprint) e.fingerprint = m.fingerprint;
      if (m.surface_type !== undefined) e.surface_type = m.surface_type;
      entries.set(d, e);
    }
    // What the run saw for its applied entries that did not say: this gallery's values.
    const shard = S.g.stats_shard;
    return Promise.all(need.map(([e, i]) => load("stats/" + Math.floor(i / shard)).then((data) => {
      const more = data.more[i % shard];
      if (e.fingerprint === undefined && more.fp) e.fingerprint = more.fp;
      if (e.surface_type === undefined) e.surface_type = Number(data.stats[i % shard].surface_type);
    }))).then(() => [...entries.values()].sort((a, b) => parseInt(a.did, 16) - parseInt(b.did, 16)));
  }

  function exportCorrections() {
    return exportEntries().then((entries) => {
      const text = '{"corrections": [' + entries.map((e) => "\n  " + JSON.stringify(e)).join(",") +
        (entries.length ? "\n" : "") + "]}\n";
      window.qvMetrics.exported = text;
      download("corrections.json", text);
      document.getElementById("export-status").textContent =
        "Exported " + thousands(entries.length) + (entries.length === 1 ? " correction" : " corrections") +
        " as corrections.json.";
    });
  }

  // ---- many at once -------------------------------------------------------------------
  // The suggestion of a surface while it is open: not yet its category.
  function openSuggestion(i) {
    const sug = S.suggestion.get(i);
    return sug && S.g.categories[category(i)] !== sug.category ? sug : undefined;
  }

  // What the person saw of surfaces: fingerprint and surface type, from their data files.
  function seen(indices) {
    const shard = S.g.stats_shard;
    const shards = [...new Set(indices.map((i) => Math.floor(i / shard)))];
    const out = new Map();
    return Promise.all(shards.map((n) => load("stats/" + n).then((data) => [n, data]))).then((all) => {
      const byShard = new Map(all);
      for (const i of indices) {
        const data = byShard.get(Math.floor(i / shard));
        out.set(i, { fp: data.more[i % shard].fp, type: Number(data.stats[i % shard].surface_type) });
      }
      return out;
    });
  }

  // Sets the person's correction of surface i to category `to` (the rules' answer takes the
  // correction back).
  function setMine(i, to, note, fp, type) {
    const label = S.labels[i];
    const rules = S.g.categories[S.ruleCat[i]];
    if (to === rules && !S.runFixed.has(i)) S.mine.delete(label);
    else if (to === rules) S.mine.set(label, { category: null, note: "" });
    else S.mine.set(label, { category: to, note, fingerprint: fp || undefined, surface_type: type });
  }

  // One step over many surfaces: `pick(i)` gives each one's new category (undefined: left
  // alone). Undone whole by undo().
  function stepOver(indices, pick, what) {
    const chosen = indices.filter((i) => pick(i) !== undefined && S.g.categories[category(i)] !== pick(i));
    if (!chosen.length) {
      bulkStatus("Nothing to change: the selected surfaces already show that.");
      return Promise.resolve();
    }
    return seen(chosen).then((info) => {
      const before = chosen.map((i) => [S.labels[i], S.mine.get(S.labels[i])]);
      for (const i of chosen) {
        const m = S.mine.get(S.labels[i]);
        const note = m ? (m.note || "") : (S.runFixed.get(i) || "");
        setMine(i, pick(i), note, info.get(i).fp, info.get(i).type);
      }
      S.undo.push({ what, before });
      saveMine();
      bulkStatus(what + ": " + thousands(chosen.length) + (chosen.length === 1 ? " surface." : " surfaces."));
      afterChange();
    });
  }

  function undo() {
    const last = S.undo.pop();
    if (!last) return;
    for (const [label, m] of last.before) {
      if (m === undefined) S.mine.delete(label); else S.mine.set(label, m);
    }
    saveMine();
    bulkStatus("Undone: " + last.what + " (" + thousands(last.before.length) + ").");
    afterChange();
  }

  // Redraws what shows the corrections: the grid, the lists, an open surface's details.
  function afterChange() {
    recompute();
    const details = document.getElementById("details");
    if (S.selected < 0 || details.hidden) return;
    // Drawn again whole unless the keyboard is in it; its category line at least.
    if (!details.contains(document.activeElement)) { showSurface(S.selected).catch(showError); return; }
    const line = details.querySelector('[data-field="category"]');
    if (line) line.replaceChildren(...categoryLine(S.selected));
    const accept = document.getElementById("accept-one");
    if (accept) accept.disabled = !openSuggestion(S.selected);
  }

  function bulkStatus(text) { document.getElementById("bulk-status").textContent = text; }

  function select(indices, { add = false, show = false } = {}) {
    if (!add) S.sel = new Set();
    for (const i of indices) S.sel.add(i);
    if (show) { S.review = "selected"; resetScroll(); }
    recompute();
  }

  function toggle(i) {
    if (S.sel.has(i)) S.sel.delete(i); else S.sel.add(i);
    S.anchor = i;
    recompute();
  }

  // From the anchor to i in the order shown; with `add`, kept beside what was selected.
  function selectRange(i, add) {
    const to = S.view.indexOf(i);
    let from = S.view.indexOf(S.anchor);
    if (from < 0) { from = to; S.anchor = i; }
    const range = S.view.slice(Math.min(from, to), Math.max(from, to) + 1);
    select(range, { add });
  }

  function drawBulk() {
    const n = S.sel.size;
    document.getElementById("bulk-count").textContent = n
      ? thousands(n) + " selected" + (S.review === "selected" ? "" : "") : "none selected";
    document.getElementById("bulk-count").dataset.count = String(n);
    document.getElementById("bulk-apply").disabled = n === 0;
    document.getElementById("bulk-clear").disabled = n === 0;
    let open = 0;
    for (const i of S.sel) if (openSuggestion(i)) open++;
    const accept = document.getElementById("bulk-accept");
    accept.hidden = S.suggestion.size === 0;
    accept.disabled = open === 0;
    accept.textContent = "Accept " + thousands(open) + (open === 1 ? " suggestion" : " suggestions");
    accept.dataset.count = String(open);
    const u = document.getElementById("undo");
    u.disabled = S.undo.length === 0;
    u.title = S.undo.length ? "undo: " + S.undo[S.undo.length - 1].what + " (Ctrl+Z)" : "nothing to undo";
  }

  // Moves the keyboard to the k-th tile shown, scrolled into view.
  function focusTile(k) {
    if (!S.view.length) return -1;
    k = Math.max(0, Math.min(S.view.length - 1, k));
    const row = Math.floor(k / cols);
    if (row * TILE_H < scroller.scrollTop) scroller.scrollTop = row * TILE_H;
    else if ((row + 1) * TILE_H > scroller.scrollTop + scroller.clientHeight) {
      scroller.scrollTop = (row + 1) * TILE_H - scroller.clientHeight;
    }
    render();
    const tile = grid.querySelector('.tile[data-index="' + S.view[k] + '"]:not([hidden])');
    if (tile) tile.focus();
    return S.view[k];
  }

  function gridKeys(e) {
    const tile = e.target.closest(".tile");
    const at = tile ? S.view.indexOf(Number(tile.dataset.index)) : -1;
    const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -cols, ArrowDown: cols,
      PageUp: -cols * 4, PageDown: cols * 4, Home: -Infinity, End: Infinity };
    if (e.key in moves && !e.altKey) {
      e.preventDefault();
      const k = at < 0 ? 0 : Math.max(0, Math.min(S.view.length - 1, at + moves[e.key]));
      const i = focusTile(k);
      if (e.shiftKey && i >= 0) {
        if (S.anchor < 0 || !S.view.includes(S.anchor)) S.anchor = at < 0 ? i : S.view[at];
        selectRange(i, false);
        focusTile(k);
      }
      return;
    }
    if ((e.ctrlKey || e.metaKey) && (e.key === "a" || e.key === "A")) {
      e.preventDefault();
      select(S.view);
      return;
    }
    if (!tile) return;
    const i = Number(tile.dataset.index);
    if (e.key === " ") {
      e.preventDefault();
      if (e.shiftKey) selectRange(i, e.ctrlKey || e.metaKey); else toggle(i);
      tile.focus();
    } else if (e.key === "Enter") {
      e.preventDefault();
      // From the keyboard, a surface's details take the focus (its correction form).
      S.focusDetails = true;
      tile.click();
    }
  }

  // ---- failures -----------------------------------------------------------------------
  function drawFailures() {
    const all = S.g.failures;
    const shown = S.scopeFailures ? S.scopeFailures.map((f) => all[f]) : all;
    document.getElementById("failures-title").textContent =
      (S.landblock !== null ? "Failed surfaces in " + lbName(S.landblock) : "Failed surfaces") +
      " (" + thousands(shown.length) + ")";
    document.getElementById("failures").replaceChildren(...shown.map((f) =>
      el("li", { tabindex: "0", role: "button", dataset: { did: did(f.id), failure: String(S.failIndex.get(f.id)) } }, [
        el("code", { text: did(f.id) }), " ",
        el("span", { class: "step", text: f.step }), ": ",
        el("span", { class: "reason", text: f.reason }),
      ])));
  }

  // ---- details ------------------------------------------------------------------------
  const FIELDS = [
    ["width", "width"], ["height", "height"], ["solid", "solid"],
    ["mean_rgb", "mean RGB", 3], ["std_dev", "std dev", 3], ["luminance", "luminance"],
    ["variance", "variance"], ["dominant_hue", "dominant hue"], ["saturation", "saturation"],
  ];

  // An audit row (each number a string in the audit's form) as lists of what to show.
  function statsCells(row) {
    const cells = {};
    for (const [key, value] of Object.entries(row)) cells[key] = Array.isArray(value) ? value : [value];
    return cells;
  }

  // "0x00000050: 0x40 lava (rule 1), 0x10 water (rule 2; excludes lava)": the bits the rules
  // read named, any others listed.
  function surfaceTypeText(type) {
    const named = FLAGS.filter(([bit]) => type & bit).map(([bit, name]) => "0x" + hex(bit, 2) + " " + name);
    const known = FLAGS.reduce((m, [bit]) => m | bit, 0);
    const others = [];
    for (let bit = 1; bit !== 0 && bit <= 0x80000000; bit = bit * 2 >>> 0) {
      if ((type & bit) >>> 0 && !(known & bit)) others.push("0x" + hex(bit, 2));
    }
    const parts = named.concat(others.length ? ["other bits " + others.join(" ")] : []);
    return "0x" + hex(type >>> 0, 8) + (parts.length ? ": " + parts.join(", ") : ": no flag bits");
  }

  // A surface's id that opens it (or its failure).
  const idButton = (text, data) => el("button", { type: "button", class: "id-link", dataset: data, text });

  function usersBlock(count, firstText) {
    const keys = deltas(firstText);
    const note = count > keys.length
      ? "the first " + thousands(keys.length) + " of " + thousands(count) + " shown" : "";
    return [
      el("h3", { text: "Used by " + thousands(count) + (count === 1 ? " landblock" : " landblocks") },
        []),
      el("p", { class: "note", text: note, dataset: { count: String(count) } }),
      el("div", { class: "users" }, keys.map((k) =>
        el("button", { type: "button", class: "lb-link", dataset: { lb: String(k) }, text: lbName(k) }))),
    ];
  }

  // Who brings it in, per kind: meshes, setups, cells (the landblocks are usersBlock's).
  function kindsBlock(kinds) {
    if (!kinds) return [];
    const out = [];
    for (let k = 0; k < 3; k++) {
      const { count, first: firstText } = kinds[KINDS[k]];
      if (!count) continue;
      const ids = deltas(firstText);
      out.push(el("div", { class: "kind", dataset: { kind: KIND_ONE[k], count: String(count) } }, [
        el("span", { class: "heading", text: thousands(count) + " " + (count === 1 ? KIND_ONE[k] : KINDS[k]) +
          (count > ids.length ? " (the first " + thousands(ids.length) + ")" : "") }),
        el("div", { class: "users" }, ids.map((id) => k === 2
          ? el("button", { type: "button", class: "cell-link", dataset: { lb: String(id >>> 16), id: did(id) },
            title: "open landblock " + lbName(id >>> 16), text: did(id) })
          : el("code", { class: "id-text", title: "select to copy", text: did(id) }))),
      ]));
    }
    return out;
  }

  // surface -> texture list -> texture (format, size, bytes) -> palette, as far as read.
  function chainBlock(label, chain, failedRecord) {
    const links = [el("span", { class: "link", text: "surface " + label })];
    const add = (text, field) => {
      links.push(el("span", { class: "arrow", text: "→" }), el("span", { class: "link", text, dataset: { field } }));
    };
    if (chain.list !== undefined) add("texture list " + did(chain.list), "chain.list");
    if (chain.texture !== undefined) {
      const parts = [];
      if (chain.format) parts.push(chain.format);
      if (chain.tw !== undefined) parts.push(chain.tw + " × " + chain.th);
      if (chain.bytes !== undefined) parts.push(thousands(chain.bytes) + " bytes");
      add("texture " + did(chain.texture) + (parts.length ? " (" + parts.join(", ") + ")" : ""), "chain.texture");
    }
    if (chain.palette !== undefined) add("palette " + did(chain.palette), "chain.palette");
    if (failedRecord) add("failed at " + failedRecord, "chain.failed");
    if (links.length === 1 && !failedRecord) links.push(el("span", { class: "note", text: " (a solid colour)" }));
    return el("div", { class: "chain", dataset: { field: "chain" } }, links);
  }

  // The chain from who places it down to its palette: landblocks or cells, setups, meshes,
  // then the records it is made of.
  function madeOfBlock(label, chain, kinds, failedRecord) {
    return [el("h3", { text: "Chain" }),
      el("p", { class: "note", text: "landblock or cell → setup → mesh → surface → texture list → texture → palette" }),
      ...kindsBlock(kinds), chainBlock(label, chain, failedRecord)];
  }

  function openDetails(children) {
    const panel = document.getElementById("details");
    delete panel.dataset.ready;
    panel.replaceChildren(el("button", { type: "button", class: "close", text: "close" }), ...children);
    panel.hidden = false;
    render();
  }

  function closeDetails() {
    document.getElementById("details").hidden = true;
    S.selected = -1;
    S.detail = null;
    render();
    writeAddress();
  }

  // The category line: the final category, and when corrected the rules' answer before it.
  function categoryLine(i) {
    const c = category(i);
    const parts = [el("span", { class: "chip", style: "background:" + colours[c] }), " "];
    if (corrected(i)) {
      parts.push(el("span", { class: "rules", text: S.g.categories[S.ruleCat[i]] }), " → ");
    }
    parts.push(el("span", { class: "name", text: S.g.categories[c] }));
    return parts;
  }

  // Choose a category and a note; saved in the browser at once.
  function correctionForm(i, more, typeNumber) {
    const label = S.labels[i];
    const m = S.mine.get(label);
    const runNote = S.runFixed.has(i) ? S.runFixed.get(i) : "";
    const select = el("select", { id: "fix-category", "aria-label": "the right category" },
      CATEGORIES.map((name) => el("option", { value: name, text: name })));
    select.value = S.g.categories[category(i)];
    const note = el("input", { id: "fix-note", type: "text", placeholder: "note (optional)", autocomplete: "off",
      "aria-label": "note" });
    note.value = m ? (m.note || "") : runNote;
    const save = el("button", { type: "button", id: "fix-save", text: "Save correction" });
    const reset = el("button", { type: "button", id: "fix-reset", text: "Reset" });
    const status = el("p", { class: "note", id: "fix-status" });
    const state = () => {
      const mm = S.mine.get(label);
      if (mm && mm.category === null) status.textContent = "Reset: the rules' " + S.g.categories[S.ruleCat[i]] + " (the run's correction left out of the export).";
      else if (mm) status.textContent = "Corrected here: " + S.g.categories[S.ruleCat[i]] + " → " + mm.category + ". Kept in this browser.";
      else if (S.runFixed.has(i)) status.textContent = "Corrected by the run's corrections file.";
      else if (S.stale.has(i)) status.textContent = "The run's correction is stale: its picture or type changed since. Take a new look.";
      else status.textContent = "The rules' answer.";
      reset.disabled = !mm && !S.runFixed.has(i);
    };
    const refresh = () => {
      document.querySelector('#details [data-field="category"]').replaceChildren(...categoryLine(i));
      state();
      recompute();
    };
    save.addEventListener("click", () => {
      S.undo.push({ what: "correct " + label, before: [[label, S.mine.get(label)]] });
      setMine(i, select.value, note.value.trim(), more.fp, typeNumber);
      saveMine();
      refresh();
    });
    reset.addEventListener("click", () => {
      S.undo.push({ what: "reset " + label, before: [[label, S.mine.get(label)]] });
      if (S.mine.has(label)) S.mine.delete(label);
      else if (S.runFixed.has(i)) S.mine.set(label, { category: null, note: "" });
      saveMine();
      select.value = S.g.categories[category(i)];
      note.value = S.mine.has(label) ? "" : runNote;
      refresh();
    });
    note.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); save.click(); } });
    state();
    return el("div", { class: "fix" }, [
      el("h3", { text: "Correct the category" }),
      el("div", { class: "row" }, [select, save, reset]), note, status]);
  }

  // What the run says to help the review: the suggestion, the doubt, the similar surfaces,
  // and the ways to select several like this one. Nothing when the run has none of them.
  function reviewAids(i, more) {
    const out = [];
    const sug = S.suggestion.get(i);
    if (sug) {
      const accept = el("button", { type: "button", id: "accept-one", text: "Accept" });
      accept.disabled = !openSuggestion(i);
      accept.addEventListener("click", () => stepOver([i], () => sug.category, "accept " + S.labels[i]).catch(showError));
      out.push(el("p", { class: "suggestion", dataset: { field: "suggestion" } }, [
        "Suggested: ", el("span", { class: "chip", style: "background:" + colours[categoryIndex(sug.category)] }), " ",
        el("span", { class: "name", text: sug.category }), " (" + percent(sug.confidence) + ") ", accept,
        sug.from.length ? el("span", { class: "note" }, [" learnt from ",
          ...sug.from.map((id) => idButton(did(id), { open: String(id) }))]) : ""]));
    }
    if (S.doubt && S.doubt[i] !== null) {
      out.push(el("p", { class: "doubt", dataset: { field: "doubt" } },
        ["doubt ", el("meter", { min: "0", max: "1", value: String(S.doubt[i]) }), " " + S.doubt[i].toFixed(2)]));
    }
    const similar = (more.similar || []).filter((n) => S.index.has(n.id));
    if (similar.length) {
      out.push(el("h3", { text: "Similar surfaces (" + similar.length + ")" }),
        el("div", { class: "strip", dataset: { field: "similar" } }, similar.map((n) => {
          const j = S.index.get(n.id);
          const pic = el("span", { class: "pic" });
          paintPicture(pic, j, STRIP_PIC);
          return el("button", { type: "button", class: "id-link similar", dataset: { open: String(n.id), did: did(n.id) },
            title: did(n.id) + " · " + S.g.categories[category(j)] + " · distance " + n.distance }, [pic]);
        })));
    }
    const groups = [
      ["similar", "similar", similar.map((n) => S.index.get(n.id))],
      ["twins", "identical twins", (S.groups.twins.get(i) || []).filter((j) => j !== i)],
      ["texture", "same texture", (S.groups.texture.get(i) || []).filter((j) => j !== i)],
    ].filter(([, , list]) => list.length);
    if (groups.length) {
      out.push(el("div", { class: "row select-like" }, ["Select with it: ", ...groups.map(([key, name, list]) => {
        const b = el("button", { type: "button", dataset: { select: key }, text: name + " (" + list.length + ")" });
        b.addEventListener("click", () => { S.anchor = i; select([i, ...list.filter((j) => j !== undefined)], { show: true }); });
        return b;
      })]));
    }
    return out;
  }

  function showSurface(i) {
    S.selected = i;
    const pic = el("div", { class: "pic" });
    paintPicture(pic, i, DETAIL_PIC);
    const table = el("table", { class: "stats" }, [el("tr", {}, [el("td", { text: "loading…" })])]);
    const review = el("div", {});
    const users = el("div", {});
    const label = S.labels[i];
    openDetails([
      el("h2", { text: label, dataset: { field: "did" } }),
      el("p", { dataset: { field: "category" } }, categoryLine(i)),
      pic, review, table, users,
    ]);
    document.getElementById("details").dataset.did = label;
    S.detail = "s=" + label;
    writeAddress();
    const shard = S.g.stats_shard;
    const name = "stats/" + Math.floor(i / shard);
    return load(name).then((data) => {
      if (S.selected !== i) return;
      const cells = statsCells(data.stats[i % shard]);
      const more = data.more[i % shard];
      const type = Number(cells.surface_type[0]);
      const rule = RULES.get(more.rule);
      const rows = [
        el("tr", {}, [el("th", { text: "surface type" }), el("td", {}, [
          el("span", { text: cells.surface_type[0], dataset: { field: "surface_type" } }),
          el("div", { class: "flags", text: surfaceTypeText(type), dataset: { field: "surface_type_flags" } })])]),
        el("tr", {}, [el("th", { text: "rule" }), el("td", { dataset: { field: "rule" } }, rule ? [
          el("span", { class: "rule-number", text: String(more.rule) }), " ",
          el("span", { text: "→ " + more.rule_cat }),
          el("div", { class: "condition", text: rule.condition, dataset: { field: "rule_condition" } })] : ["not recorded"])]),
        ...FIELDS.map(([key, label]) => el("tr", {}, [
          el("th", { text: label }),
          el("td", {}, [el("div", { class: "nums" }, cells[key].map((v, n) =>
            el("span", { text: v, dataset: { field: cells[key].length > 1 ? key + "." + n : key } })))]),
        ])),
      ];
      if (more.fp) {
        rows.push(el("tr", {}, [el("th", { text: "fingerprint" }),
          el("td", {}, [el("span", { class: "fp", text: more.fp, dataset: { field: "fingerprint" } })])]));
      }
      table.replaceChildren(...rows);
      // The larger view, loaded only now; the thumbnail stands until it is decoded.
      if (more.preview) {
        const big = el("img", { class: "preview", alt: "larger view of " + label, dataset: { field: "preview" } });
        big.src = more.preview;
        // A picture smaller than the thumbnail shown says no more than it.
        big.decode().then(() => {
          if (S.selected === i && Math.max(big.naturalWidth, big.naturalHeight) >= PIC) pic.replaceWith(big);
        }, () => {});
      }
      const { count: twinCount, first: twinFirst } = more.twins;
      const twins = deltas(twinFirst);
      review.replaceChildren(...reviewAids(i, more), correctionForm(i, more, type));
      if (S.focusDetails) {
        S.focusDetails = false;
        document.getElementById("fix-category").focus();
      }
      const { count, first } = data.users[i % shard];
      users.replaceChildren(
        el("div", { class: "twins", dataset: { count: String(twinCount) } }, twinCount ? [
          el("h3", { text: "Identical twins (" + thousands(twinCount) + ")" }),
          el("p", { class: "note", text: "decoded surfaces with the same fingerprint" +
            (twinCount > twins.length ? "; the first " + thousands(twins.length) + " shown" : "") }),
          el("div", { class: "users" }, twins.map((id) => idButton(did(id), { open: String(id) })))] : []),
        ...madeOfBlock(label, more.chain, more.kinds, ""),
        ...usersBlock(count, first));
      document.getElementById("details").dataset.ready = "1";
    });
  }

  function showFailure(f) {
    const failure = S.g.failures[f];
    S.selected = -1;
    openDetails([
      el("h2", { text: did(failure.id), dataset: { field: "did" } }),
      el("p", { text: "failed at step “" + failure.step + "”" }),
      el("p", { class: "reason", text: failure.reason, dataset: { field: "reason" } }),
      failure.surface_type !== undefined
        ? el("p", {}, ["surface type ",
          el("span", { class: "flags", text: surfaceTypeText(failure.surface_type), dataset: { field: "surface_type_flags" } })])
        : "",
      ...madeOfBlock(did(failure.id), failure.chain || {}, failure.kinds, failure.record),
      ...usersBlock(failure.users.count, failure.users.first),
    ]);
    document.getElementById("details").dataset.did = did(failure.id);
    document.getElementById("details").dataset.ready = "1";
    S.detail = "f=" + did(failure.id);
    writeAddress();
  }

  // ---- landblocks ---------------------------------------------------------------------
  function pickLandblock(key) {
    const pick = ++S.pick;
    const input = document.getElementById("lb-input");
    const status = document.getElementById("lb-status");
    if (key === null) {
      S.landblock = null;
      S.scope = null;
      S.scopeFailures = null;
      drawProblems(null);
      input.value = "";
      status.textContent = counted(S.lbKeys.length, "landblock");
      document.getElementById("lb-all").hidden = true;
      drawFailures();
      resetScroll();
      recompute();
      return Promise.resolve();
    }
    input.value = hex(key, 4);
    document.getElementById("lb-suggest").replaceChildren();
    status.textContent = "loading " + lbName(key) + "…";
    return load("landblocks/" + hex(key >> 8, 2)).then((shard) => {
      if (pick !== S.pick) return;
      const at = shard.keys.indexOf(key);
      if (at < 0) throw new Error("landblock " + lbName(key) + " missing from its data file");
      const scope = [];
      const failures = [];
      for (const id of deltas(shard.surfaces[at])) {
        if (S.index.has(id)) scope.push(S.index.get(id));
        else failures.push(S.failIndex.get(id));
      }
      S.landblock = key;
      S.scope = scope;
      S.scopeFailures = failures;
      drawProblems(shard.problems ? shard.problems[at] : []);
      const problems = shard.problems ? shard.problems[at].length : 0;
      status.textContent = "Landblock " + lbName(key) + ": " + counted(scope.length, "surface") +
        (failures.length ? ", " + thousands(failures.length) + " failed" : "") +
        (problems ? ", " + counted(problems, "unreadable record") : "");
      document.getElementById("lb-all").hidden = false;
      drawFailures();
      resetScroll();
      recompute();
    });
  }

  // The landblock's records that discovery could not read: which, why, and who asked.
  function drawProblems(problems) {
    const section = document.getElementById("problems-section");
    section.hidden = problems === null;
    if (problems === null) return;
    document.getElementById("problems-title").textContent =
      "Unreadable records in " + lbName(S.landblock) + " (" + thousands(problems.length) + ")";
    document.getElementById("problems").replaceChildren(...problems.map(({ record, reason, asked_by: asked }) =>
      el("li", { dataset: { record: did(record) } }, [
        el("code", { text: did(record) }), " ",
        el("span", { class: "reason", text: reason }),
        asked ? el("div", { class: "asked", text: "asked for by " + asked }) : "",
      ])));
  }

  function suggest(text) {
    const box = document.getElementById("lb-suggest");
    const t = normaliseHex(text);
    if (t === null || t === "" || t.length > 4) { box.replaceChildren(); return []; }
    const found = [];
    for (const k of S.lbKeys) {
      if (hex(k, 4).startsWith(t)) {
        found.push(k);
        if (found.length === 24) break;
      }
    }
    box.replaceChildren(...found.map((k) =>
      el("button", { type: "button", class: "lb-link", dataset: { lb: String(k) }, text: lbName(k) })));
    return found;
  }

  function pickTyped() {
    S.notice = "";
    const t = normaliseHex(document.getElementById("lb-input").value);
    const status = document.getElementById("lb-status");
    if (t === null || t === "" || t.length > 4) {
      status.textContent = "a landblock key is up to four hexadecimal digits";
      return;
    }
    const key = parseInt(t, 16);
    if (S.lbPos.has(key)) { pickLandblock(key).catch(showError); return; }
    const found = suggest(t);
    if (found.length === 1) pickLandblock(found[0]).catch(showError);
    else status.textContent = "no landblock " + lbName(key) + " in this world";
  }

  function step(delta) {
    S.notice = "";
    if (S.lbKeys.length === 0) return;
    let at = S.landblock === null ? (delta > 0 ? 0 : S.lbKeys.length - 1)
      : S.lbPos.get(S.landblock) + delta;
    at = (at + S.lbKeys.length) % S.lbKeys.length;
    pickLandblock(S.lbKeys[at]).catch(showError);
  }

  // ---- the address -------------------------------------------------------------------
  // The view is kept in the address (#lb=A9B4&cat=Stone,Water&q=0800&s=0x08000100), so that
  // it can be bookmarked, passed on, and survives a reload.
  function writeAddress() {
    const parts = [];
    if (S.landblock !== null) parts.push("lb=" + hex(S.landblock, 4));
    if (S.cats.size) {
      parts.push("cat=" + [...S.cats].sort((a, b) => a - b)
        .map((c) => encodeURIComponent(S.g.categories[c])).join(","));
    }
    if (S.rules.size) parts.push("rule=" + [...S.rules].sort((a, b) => a - b).join(","));
    const typed = document.getElementById("search").value.trim();
    if (typed) parts.push("q=" + encodeURIComponent(typed));
    if (S.review && S.review !== "selected") parts.push("review=" + encodeURIComponent(S.review));
    if (S.sort !== "id") parts.push("sort=" + S.sort);
    if (S.detail) parts.push(S.detail);
    const hash = parts.length ? "#" + parts.join("&") : "";
    if (hash !== location.hash) history.replaceState(null, "", hash || location.pathname);
  }

  function applyAddress() {
    const p = new URLSearchParams(location.hash.slice(1));
    const search = document.getElementById("search");
    search.value = p.get("q") || "";
    const t = normaliseHex(search.value);
    S.query = t === null ? "\u0000" : t;
    S.cats = new Set((p.get("cat") || "").split(",")
      .map((name) => S.g.categories.indexOf(name)).filter((c) => c >= 0));
    S.rules = new Set((p.get("rule") || "").split(",").filter((r) => /^[0-9]+$/.test(r))
      .map(Number).filter((r) => S.ruleList.includes(r)));
    const review = p.get("review") || "";
    S.review = ["corrected", "uncorrected", "stale"].includes(review) ||
      (review.startsWith("suggested:") && CATEGORIES.includes(review.slice(10))) ? review : "";
    S.sort = ["landblocks", "size"].includes(p.get("sort")) || (p.get("sort") === "doubt" && S.doubt) ||
      (p.get("sort") === "confidence" && S.suggestion.size) ? p.get("sort") : "id";
    document.getElementById("sort").value = S.sort;
    // What cannot be shown is said, never silently dropped.
    const notices = [];
    const lb = p.get("lb");
    const lbHex = lb === null ? null : normaliseHex(lb);
    let key = null;
    if (lb !== null) {
      if (lbHex === null || lbHex === "" || lbHex.length > 4) notices.push("“" + lb + "” is no landblock key (up to four hexadecimal digits, e.g. lb=0xA9B4).");
      else if (!S.lbPos.has(parseInt(lbHex, 16))) notices.push("No landblock " + lbName(parseInt(lbHex, 16)) + " in this world: showing every landblock.");
      else key = parseInt(lbHex, 16);
    }
    let surface = null;
    for (const name of ["s", "f"]) {
      const v = p.get(name);
      if (v === null) continue;
      const t = normaliseHex(v);
      if (t === null || t === "" || t.length > 8) { notices.push("“" + v + "” is no surface id."); continue; }
      const id = parseInt(t, 16);
      if (S.index.has(id)) surface = () => showSurface(S.index.get(id));
      else if (S.failIndex.has(id)) surface = () => { showFailure(S.failIndex.get(id)); return null; };
      else notices.push("No surface " + did(id) + " in this gallery (neither decoded nor failed).");
    }
    S.notice = notices.join(" ");
    const detail = () => {
      if (surface) return surface();
      closeDetails();
      return null;
    };
    return pickLandblock(key).then(detail);
  }

  // ---- wiring -------------------------------------------------------------------------
  function wire() {
    let frame = 0;
    scroller.addEventListener("scroll", () => {
      if (!frame) frame = requestAnimationFrame(() => { frame = 0; render(); });
    }, { passive: true });
    new ResizeObserver(() => render()).observe(scroller);

    grid.addEventListener("click", (e) => {
      const tile = e.target.closest(".tile");
      if (!tile) return;
      const i = Number(tile.dataset.index);
      if (e.shiftKey) { selectRange(i, e.ctrlKey || e.metaKey); return; }
      if (e.ctrlKey || e.metaKey) { toggle(i); return; }
      // In a view of the selection or of a suggested group a click only opens the details:
      // the selection is what the view is for.
      if (S.review !== "selected" && !suggestedView()) S.sel = new Set([i]);
      S.anchor = i;
      drawBulk();
      showSurface(i).catch(showError);
    });
    grid.addEventListener("keydown", gridKeys);
    document.getElementById("bulk-apply").addEventListener("click", () => {
      const to = document.getElementById("bulk-category").value;
      stepOver([...S.sel].sort((a, b) => a - b), () => to, "set " + to).catch(showError);
    });
    document.getElementById("bulk-accept").addEventListener("click", () => {
      stepOver([...S.sel].sort((a, b) => a - b), (i) => openSuggestion(i) && openSuggestion(i).category,
        "accept suggestions").catch(showError);
    });
    document.getElementById("bulk-all").addEventListener("click", () => select(S.view));
    document.getElementById("bulk-clear").addEventListener("click", () => {
      if (S.review === "selected") S.review = "";
      select([]);
    });
    document.getElementById("undo").addEventListener("click", undo);
    document.addEventListener("keydown", (e) => {
      if ((e.ctrlKey || e.metaKey) && !e.shiftKey && (e.key === "z" || e.key === "Z") &&
          !e.target.closest("input, select, textarea")) {
        e.preventDefault();
        undo();
      }
    });
    // Enter or space on a focused filter or list entry works as a click.
    for (const id of ["cats", "rules", "review", "applied", "stale", "failures"]) {
      document.getElementById(id).addEventListener("keydown", (e) => {
        if ((e.key === "Enter" || e.key === " ") && e.target.matches(".tile, li")) {
          e.preventDefault();
          e.target.click();
        }
      });
    }
    document.getElementById("search").addEventListener("input", (e) => {
      const t = normaliseHex(e.target.value);
      S.query = t === null ? "\u0000" : t;  // not hexadecimal: nothing matches
      S.notice = "";
      resetScroll();
      recompute();
    });
    // A click on a category or a rule adds it to its filter, or takes it out.
    for (const [id, chosen, key] of [["cats", () => S.cats, "index"], ["rules", () => S.rules, "rule"]]) {
      document.getElementById(id).addEventListener("click", (e) => {
        const li = e.target.closest("li");
        if (!li) return;
        const set = chosen();
        const value = Number(li.dataset[key]);
        if (set.has(value)) set.delete(value); else set.add(value);
        resetScroll();
        recompute();
      });
    }
    document.getElementById("rule-clear").addEventListener("click", () => {
      S.rules.clear();
      recompute();
    });
    document.getElementById("review").addEventListener("click", (e) => {
      const li = e.target.closest("li");
      if (!li) return;
      S.review = S.review === li.dataset.review ? "" : li.dataset.review;
      resetScroll();
      recompute();
      // A suggested group opens selected whole: accepted at once, or after deselecting some.
      if (suggestedView()) select(S.view);
    });
    for (const id of ["applied", "stale"]) {
      document.getElementById(id).addEventListener("click", (e) => {
        const li = e.target.closest("li");
        if (li) openId(parseInt(li.dataset.did, 16)).catch(showError);
      });
    }
    document.getElementById("export").addEventListener("click", () => exportCorrections().catch(showError));
    document.getElementById("sort").addEventListener("change", (e) => {
      S.sort = e.target.value;
      resetScroll();
      recompute();
    });
    document.getElementById("cat-clear").addEventListener("click", () => {
      S.cats.clear();
      recompute();
    });
    document.getElementById("failures").addEventListener("click", (e) => {
      const li = e.target.closest("li");
      if (li) showFailure(Number(li.dataset.failure));
    });
    const lbInput = document.getElementById("lb-input");
    lbInput.addEventListener("input", () => suggest(lbInput.value));
    lbInput.addEventListener("keydown", (e) => { if (e.key === "Enter") pickTyped(); });
    document.getElementById("lb-prev").addEventListener("click", () => step(-1));
    document.getElementById("lb-next").addEventListener("click", () => step(1));
    document.getElementById("lb-all").addEventListener("click", () => pickLandblock(null));
    document.body.addEventListener("click", (e) => {
      const link = e.target.closest(".lb-link, .cell-link");
      if (link) {
        S.notice = "";
        pickLandblock(Number(link.dataset.lb)).catch(showError);
      }
      const id = e.target.closest(".id-link");
      if (id && id.dataset.open) openId(Number(id.dataset.open)).catch(showError);
      if (e.target.closest("#details .close")) closeDetails();
    });
    document.addEventListener("keydown", (e) => {
      if (e.key !== "Escape" || e.target.closest("#details select, #details input")) return;
      if (document.getElementById("details").hidden) {
        if (S.sel.size) { if (S.review === "selected") S.review = ""; select([]); }
        return;
      }
      const from = document.getElementById("details").contains(document.activeElement);
      const selected = S.selected;
      closeDetails();
      // Back to the tile the details were opened from, when it is on screen.
      const tile = from && selected >= 0 ? grid.querySelector('.tile[data-index="' + selected + '"]:not([hidden])') : null;
      if (tile) tile.focus();
    });
    window.addEventListener("hashchange", () => applyAddress().catch(showError));
  }

  function start(g) {
    S.g = g;
    S.ids = deltas(g.ids);
    S.labels = S.ids.map(did);
    S.cat = Uint16Array.from(g.cat);
    S.rule = Uint8Array.from(g.rule || []);
    if (S.rule.length !== S.ids.length) S.rule = new Uint8Array(S.ids.length);
    colours = categoryColours(g.categories);
    S.ids.forEach((id, i) => S.index.set(id, i));
    g.failures.forEach((f, i) => S.failIndex.set(f.id, i));
    S.lbKeys = deltas(g.landblocks);
    S.lbKeys.forEach((k, i) => S.lbPos.set(k, i));
    g.lbn = g.lbn || new Array(S.ids.length).fill(0);
    g.px = g.px || new Array(S.ids.length).fill(0);
    g.corrections = g.corrections || [];
    CATEGORIES = g.category_names;
    RULES = new Map(g.rules.map((r) => [r.number, r]));
    // The rule filter lists every rule of the table, and "not recorded" when some surface's
    // rule is unknown (any number the table does not hold counts as unknown).
    for (let i = 0; i < S.rule.length; i++) if (!RULES.has(S.rule[i])) S.rule[i] = 0;
    S.ruleList = g.rules.map((r) => r.number);
    if (S.rule.includes(0)) S.ruleList.push(0);
    buildRules();
    const aids = g.review || {};
    if (aids.doubt) S.doubt = aids.doubt;
    for (const sg of aids.suggested || []) S.suggestion.set(sg.index, sg);
    for (const [name, groups] of Object.entries(g.groups || {})) {
      for (const text of groups) {
        const members = deltas(text).map((id) => S.index.get(id));
        for (const j of members) S.groups[name].set(j, members);
      }
    }
    document.querySelector('#sort option[value="doubt"]').hidden = !S.doubt;
    document.querySelector('#sort option[value="confidence"]').hidden = S.suggestion.size === 0;
    S.confidence = new Float32Array(S.ids.length).fill(-1);
    for (const [i, sg] of S.suggestion) S.confidence[i] = sg.confidence;
    document.getElementById("bulk-category").replaceChildren(
      ...CATEGORIES.map((name) => el("option", { value: name, text: name })));
    S.ruleCat = Uint16Array.from(S.cat);
    for (const { index, rules, note } of g.fixed || []) {
      S.ruleCat[index] = rules;
      S.runFixed.set(index, note);
    }
    for (const c of g.corrections) {
      const i = S.index.get(parseInt(c.did, 16));
      if (c.state === "stale" && i !== undefined) S.stale.set(i, c);
    }
    loadMine();
    drawRunCorrections();
    document.getElementById("run").textContent = [
      counted(S.ids.length + g.failures.length, "surface"),
      thousands(S.ids.length) + " decoded",
      thousands(g.failures.length) + " failed",
      counted(S.lbKeys.length, "landblock"),
      "thumbnails " + g.tile + " px",
      "portal: " + g.portal_dat,
      "cell: " + g.cell_dat,
    ].join(" · ");
    document.getElementById("lb-status").textContent = counted(S.lbKeys.length, "landblock");
    wire();
    // The first screen is drawn once the pictures it shows are decoded.
    return applyAddress().then(() => {
      const urls = new Set();
      for (const tile of pool) if (!tile.hidden) urls.add(picture(tile.qv.index, PIC).url);
      return Promise.all([...urls].map((url) => {
        const image = new Image();
        image.src = url;
        return image.decode();
      }));
    }).then(twoFrames);
  }

  window.qvMetrics = {};
  load("gallery").then(start).then(() => {
    window.qvMetrics.firstScreen = performance.now();
    document.body.dataset.state = "ready";
  }).catch((e) => {
    document.body.dataset.state = "failed";
    showError(e);
  });
})();
