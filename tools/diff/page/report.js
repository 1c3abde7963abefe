// The comparison report. data/report.js (loaded by common.js's load) carries the two runs,
// the counts and every changed surface; a changed landblock's details
// (data/landblocks/HH.js) load when it is picked. Each changed surface is one entry of a
// fixed height with its old, new and difference pictures; only the entries on screen exist
// in the DOM, so that a comparison of thousands of surfaces opens and scrolls as fast as
// one of ten.
"use strict";
(function () {
  const { load, showError, hex, did, lbName, thousands, counted, deltas, normaliseHex, el,
    categoryColours, twoFrames } = window.qvPage;

  const S = {
    r: null,
    entries: [],        // data/report.js's entries
    labels: [],         // "0x08000010" per entry
    view: [],           // the entry indices the scope, search and filters keep, ascending
    index: new Map(),   // id -> entry index
    lbKeys: [],
    lbPos: new Map(),   // key -> position in lbKeys
    landblock: null,    // the landblock shown, or null
    scope: null,        // null: every entry; else a Set of the landblock's entry indices
    kinds: new Set(),   // kind indices chosen
    cats: new Set(),    // category names chosen
    query: "",
    selected: -1,
    pick: 0,            // the latest landblock asked for wins over slower earlier ones
  };
  let colours = new Map();

  const entriesBox = document.getElementById("entries");
  const scroller = document.getElementById("entries-scroll");
  const ROW_H = 186;  // an entry's height (report.css) and the gap below it
  const pool = [];

  // ---- what each entry says -------------------------------------------------------------
  // A side's category, "failed", or "—" when the surface is not in that world.
  function sideLabel(side) {
    if (!side) return "—";
    return side.category !== undefined ? side.category : "failed";
  }

  function categoriesOf(e) {
    const out = [];
    for (const side of [e.old, e.new]) if (side && side.category !== undefined) out.push(side.category);
    return out;
  }

  function chip(name) {
    return el("span", { class: "chip", style: "background:" + (colours.get(name) || "transparent") });
  }

  function picture(e, side, label) {
    const data = e[side];
    let body;
    if (data && data.picture) {
      body = el("img", { src: "pictures/" + hex(e.id, 8) + "-" + (e.same_picture ? "same" : side) + ".png",
        alt: label + " thumbnail",
        dataset: { side } });
    } else {
      const text = !data ? "not in the " + side + " world" : "failed to decode";
      body = el("div", { class: "placeholder", text, dataset: { side } });
    }
    return el("figure", { class: "side " + side }, [body, el("figcaption", { text: label })]);
  }

  // The difference picture's scale (difference_picture.hpp): how much a pixel changed, the
  // largest change of its red, green or blue, from 1 at the foot to 255 at the top.
  function heatScale() {
    return el("div", { class: "heat-scale", title: "How much each pixel changed: the largest change of " +
      "its red, green or blue, from 1 (violet) to 255 (white). Unchanged pixels are the new picture dimmed." }, [
      el("span", { text: "255" }), el("i", {}), el("span", { text: "1" }), el("span", { class: "unit", text: "change" })]);
  }

  function differenceBlock(e) {
    const d = e.diff;
    if (!d) return [];
    if (d.state === "picture") {
      return [el("figure", { class: "side diff" }, [
        el("img", { src: "pictures/" + hex(e.id, 8) + "-diff.png", alt: "difference",
          dataset: { side: "diff", pixels: String(d.pixels) } }),
        el("figcaption", { text: thousands(d.pixels) + (d.pixels === 1 ? " pixel differs" : " pixels differ") }),
      ]), heatScale()];
    }
    const text = d.state === "equal"
      ? "The thumbnails are equal: the pixels changed lie between those the thumbnails sample."
      : "The thumbnails differ in size (" + d.old + " and " + d.new + " px): no difference picture.";
    return [el("p", { class: "note", text, dataset: { diff: d.state } })];
  }

  function facts(e) {
    const out = [];
    for (const side of ["old", "new"]) {
      const s = e[side];
      if (s && s.category === undefined) {
        out.push(el("li", { dataset: { fact: "reason-" + side } }, [
          side + ": failed at step “" + s.step + "”" + (s.record ? " (" + s.record + ")" : "") + ": ",
          el("span", { class: "reason", text: s.reason }),
        ]));
      }
    }
    for (const side of ["old", "new"]) {
      const s = e[side];
      if (!s) continue;
      let text = null;
      if (s.rule_category !== undefined) {
        text = side + ": " + s.category + " set by a review (the rules say " + s.rule_category + ")" +
          (s.note ? ": " + s.note : "");
      } else if (s.correction && s.correction.state !== "applied") {
        text = side + ": the review's correction to " + s.correction.category + " not applied (" +
          s.correction.state + (s.correction.why ? ": " + s.correction.why : "") + ")";
      }
      if (text) out.push(el("li", { text, dataset: { fact: "correction-" + side } }));
    }
    if (e.old && e.new && e.old.type !== undefined && e.new.type !== undefined && e.old.type !== e.new.type) {
      out.push(el("li", { text: "surface type 0x" + hex(e.old.type, 1) + " → 0x" + hex(e.new.type, 1),
        dataset: { fact: "surface_type" } }));
    }
    const users = (s) => (s ? thousands(s.users) : "—");
    const last = e.new || e.old;  // the count the noun follows
    out.push(el("li", { text: "used by " + users(e.old) + " → " + users(e.new) +
      (last && last.users === 1 && e.new ? " landblock" : " landblocks"),
      dataset: { fact: "usage" } }));
    return out;
  }

  // Fills a pooled entry element with entry i.
  function fillEntry(node, i) {
    const e = S.entries[i];
    const kinds = e.kinds.map((k) => S.r.surface_kinds[k]);
    const oldCat = sideLabel(e.old), newCat = sideLabel(e.new);
    const cats = el("span", { class: "cats", dataset: { old: oldCat, new: newCat } });
    if (oldCat === newCat) cats.append(chip(oldCat), oldCat);
    else cats.append(chip(oldCat), oldCat, " → ", chip(newCat), newCat);
    node.id = "e-" + S.labels[i];
    Object.assign(node.dataset, { index: String(i), did: S.labels[i], kinds: kinds.join(" ") });
    node.replaceChildren(
      el("div", { class: "head" }, [
        el("code", { class: "did", text: S.labels[i] }),
        ...kinds.map((k) => el("span", { class: "kind", text: k, dataset: { kind: k } })),
        cats,
      ]),
      el("div", { class: "body" }, [
        el("div", { class: "pics" }, [picture(e, "old", "old"), picture(e, "new", "new"), ...differenceBlock(e)]),
        el("ul", { class: "facts" }, facts(e)),
      ]));
    node.qv = i;  // the entry it shows; -1 when none
  }

  // Draws the entries on screen (and one more above and below). An entry that stays on
  // screen keeps its element, so that scrolling refills only the entries that come in.
  function render() {
    entriesBox.style.height = S.view.length * ROW_H + "px";
    const top = scroller.scrollTop;
    const first = Math.max(0, Math.floor(top / ROW_H) - 1);
    const last = Math.min(S.view.length, Math.ceil((top + scroller.clientHeight) / ROW_H) + 1);
    const wanted = new Map();
    for (let k = first; k < last; k++) wanted.set(S.view[k], k);
    const kept = new Map();
    const free = [];
    for (const node of pool) {
      if (wanted.has(node.qv)) kept.set(node.qv, node);
      else free.push(node);
    }
    for (const [i, k] of wanted) {
      let node = kept.get(i);
      if (!node) {
        node = free.pop();
        if (!node) {
          node = el("article", { class: "entry", tabindex: "0" });
          pool.push(node);
          entriesBox.append(node);
        }
        fillEntry(node, i);
      }
      node.style.transform = "translateY(" + k * ROW_H + "px)";
      node.classList.toggle("selected", i === S.selected);
      node.hidden = false;
    }
    for (const node of free) {
      if (!node.hidden) {
        node.hidden = true;
        node.qv = -1;
        node.removeAttribute("id");
        node.replaceChildren();
      }
    }
  }

  // ---- filtering ------------------------------------------------------------------------
  // The entries of the scope that the search keeps; then those the kind and category
  // filters keep. The filters' counts are of the former.
  function recompute() {
    const r = S.r;
    const kindCounts = new Array(r.surface_kinds.length).fill(0);
    const catCounts = new Map(r.categories.map((c) => [c, 0]));
    const view = [];
    let total = 0;
    for (let i = 0; i < S.entries.length; i++) {
      const e = S.entries[i];
      let visible = !S.scope || S.scope.has(i);
      if (visible) total++;
      if (visible && S.query && S.labels[i].indexOf(S.query, 2) < 0) visible = false;
      const cats = categoriesOf(e);
      if (visible) {
        for (const k of e.kinds) kindCounts[k]++;
        for (const c of new Set(cats)) catCounts.set(c, catCounts.get(c) + 1);
        if (S.kinds.size && !e.kinds.some((k) => S.kinds.has(k))) visible = false;
        if (S.cats.size && !cats.some((c) => S.cats.has(c))) visible = false;
      }
      if (visible) view.push(i);
    }
    S.view = view;
    const shown = view.length;
    drawFilter("kinds", r.surface_kinds.map((name, k) => ({ name, key: String(k), count: kindCounts[k],
      on: S.kinds.has(k) })));
    drawFilter("cats", r.categories.map((name) => ({ name, key: name, count: catCounts.get(name),
      on: S.cats.has(name), colour: colours.get(name) })));
    document.getElementById("kind-clear").hidden = S.kinds.size === 0;
    document.getElementById("cat-clear").hidden = S.cats.size === 0;
    const line = document.getElementById("shown");
    line.dataset.count = String(shown);
    let text = "Showing " + thousands(shown) + " of " + counted(total, "changed surface");
    if (S.landblock !== null) text += " of landblock " + lbName(S.landblock);
    if (S.query === "\u0000") text += ", no id contains “" + document.getElementById("search").value.trim() + "”";
    else if (S.query) text += ", id containing " + S.query;
    if (S.entries.length === 0) text = "No surface changed between the two worlds";
    line.textContent = text;
    render();
    writeAddress();
  }

  function drawFilter(id, items) {
    const list = document.getElementById(id);
    const focused = list.contains(document.activeElement) ? document.activeElement.dataset.key : null;
    const max = Math.max(1, ...items.map((it) => it.count));
    list.replaceChildren(...items.map((it) => {
      const li = el("li", { role: "checkbox", tabindex: "0", "aria-checked": String(it.on),
        dataset: { key: it.key, name: it.name, count: String(it.count) } }, [
        it.colour ? el("span", { class: "chip", style: "background:" + it.colour }) : el("span"),
        el("span", { class: "name", text: it.name }),
        el("span", { class: "count", text: thousands(it.count) }),
        el("span", { class: "bar", style: "width:" + (it.count / max) * 200 + "px" }),
      ]);
      if (it.on) li.classList.add("on");
      if (it.count === 0) li.classList.add("none");
      return li;
    }));
    // Redrawn lists keep the keyboard where it was.
    if (focused !== null) {
      const again = list.querySelector('li[data-key="' + CSS.escape(focused) + '"]');
      if (again) again.focus();
    }
  }

  // ---- selection ------------------------------------------------------------------------
  function select(i, reveal) {
    S.selected = i;
    if (i >= 0 && reveal) {
      const k = S.view.indexOf(i);
      if (k >= 0) scroller.scrollTop = k * ROW_H - Math.max(0, (scroller.clientHeight - ROW_H) / 2);
    }
    render();
    writeAddress();
  }

  // Shows entry `i` whatever the filters: those that would hide it are cleared.
  function reveal(i) {
    const e = S.entries[i];
    let changed = false;
    if (S.query && S.labels[i].indexOf(S.query, 2) < 0) {
      S.query = "";
      document.getElementById("search").value = "";
      changed = true;
    }
    if (S.kinds.size && !e.kinds.some((k) => S.kinds.has(k))) { S.kinds.clear(); changed = true; }
    if (S.cats.size && !categoriesOf(e).some((c) => S.cats.has(c))) { S.cats.clear(); changed = true; }
    if (changed) recompute();
    select(i, true);
  }

  // ---- landblocks -----------------------------------------------------------------------
  function idButtons(ids) {
    return ids.map((id) => S.index.has(id)
      ? el("button", { type: "button", class: "entry-link", dataset: { did: did(id) }, text: did(id) })
      : el("code", { class: "plain-id", title: "no change of its own", dataset: { did: did(id) }, text: did(id) }));
  }

  function problemItems(list) {
    return list.map(([record, reason]) => el("li", { dataset: { record: did(record) } }, [
      el("code", { text: did(record) }), " ", el("span", { class: "reason", text: reason }),
    ]));
  }

  function showLandblock(key, item) {
    const kinds = S.r.landblock_kinds_of[S.lbPos.get(key)].map((k) => S.r.landblock_kinds[k]);
    const gained = deltas(item.gained), lost = deltas(item.lost);
    const panel = document.getElementById("details");
    panel.replaceChildren(
      el("button", { type: "button", class: "close", text: "close" }),
      el("h2", { text: "Landblock " + lbName(key), dataset: { field: "key" } }),
      el("p", {}, kinds.map((k) => el("span", { class: "kind", text: k, dataset: { kind: k } }))),
      el("h3", { text: "Surfaces gained (" + thousands(gained.length) + ")" }),
      el("div", { class: "ids", dataset: { list: "gained" } }, idButtons(gained)),
      el("h3", { text: "Surfaces lost (" + thousands(lost.length) + ")" }),
      el("div", { class: "ids", dataset: { list: "lost" } }, idButtons(lost)),
      el("h3", { text: "New problems (" + thousands(item.new_problems.length) + ")" }),
      el("ul", { dataset: { list: "new_problems" } }, problemItems(item.new_problems)),
      el("h3", { text: "Problems gone (" + thousands(item.gone_problems.length) + ")" }),
      el("ul", { dataset: { list: "gone_problems" } }, problemItems(item.gone_problems)),
    );
    panel.dataset.key = lbName(key);
    panel.hidden = false;
  }

  function pickLandblock(key) {
    const pick = ++S.pick;
    const input = document.getElementById("lb-input");
    const status = document.getElementById("lb-status");
    const panel = document.getElementById("details");
    if (key === null) {
      S.landblock = null;
      S.scope = null;
      input.value = "";
      status.textContent = counted(S.lbKeys.length, "changed landblock");
      document.getElementById("lb-all").hidden = true;
      panel.hidden = true;
      delete panel.dataset.key;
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
      const item = shard.items[at];
      S.landblock = key;
      S.scope = new Set(item.entries);
      status.textContent = "Landblock " + lbName(key) + ": " +
        counted(item.entries.length, "changed surface") + " in use";
      document.getElementById("lb-all").hidden = false;
      showLandblock(key, item);
      scroller.scrollTop = 0;
      recompute();
    });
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
    else status.textContent = "no change in landblock " + lbName(key);
  }

  function step(delta) {
    if (S.lbKeys.length === 0) return;
    let at = S.landblock === null ? (delta > 0 ? 0 : S.lbKeys.length - 1)
      : S.lbPos.get(S.landblock) + delta;
    at = (at + S.lbKeys.length) % S.lbKeys.length;
    pickLandblock(S.lbKeys[at]).catch(showError);
  }

  // ---- the address ----------------------------------------------------------------------
  // The view is kept in the address (#lb=A9B4&kind=pixels,failed&cat=Stone&q=0800&s=0x08000100),
  // so that it can be bookmarked, passed on, and survives a reload.
  function writeAddress() {
    const parts = [];
    if (S.landblock !== null) parts.push("lb=" + hex(S.landblock, 4));
    if (S.kinds.size) {
      parts.push("kind=" + [...S.kinds].sort((a, b) => a - b).map((k) => S.r.surface_kinds[k]).join(","));
    }
    if (S.cats.size) parts.push("cat=" + [...S.cats].sort().map(encodeURIComponent).join(","));
    const typed = document.getElementById("search").value.trim();
    if (typed) parts.push("q=" + encodeURIComponent(typed));
    if (S.selected >= 0) parts.push("s=" + S.labels[S.selected]);
    const hash = parts.length ? "#" + parts.join("&") : "";
    if (hash !== location.hash) history.replaceState(null, "", hash || location.pathname);
  }

  function applyAddress() {
    const p = new URLSearchParams(location.hash.slice(1));
    const search = document.getElementById("search");
    search.value = p.get("q") || "";
    const t = normaliseHex(search.value);
    S.query = t === null ? "\u0000" : t;
    S.kinds = new Set((p.get("kind") || "").split(",")
      .map((name) => S.r.surface_kinds.indexOf(name)).filter((k) => k >= 0));
    S.cats = new Set((p.get("cat") || "").split(",").filter((name) => S.r.categories.includes(name)));
    const lb = p.get("lb");
    const key = lb !== null && /^[0-9A-Fa-f]{1,4}$/.test(lb) ? parseInt(lb, 16) : null;
    const s = p.get("s");
    const id = s && /^0[xX][0-9A-Fa-f]{1,8}$/.test(s) ? parseInt(s, 16) : null;
    return pickLandblock(key !== null && S.lbPos.has(key) ? key : null).then(() => {
      if (id !== null && S.index.has(id)) select(S.index.get(id), true);
      else select(-1, false);
    });
  }

  // ---- the header -----------------------------------------------------------------------
  function drawRuns(runs) {
    const size = (bytes, files) => thousands(bytes) + " bytes, " + thousands(files) + " files";
    const rows = [
      ["portal archive", (r) => r.portal_dat, "portal_dat"],
      ["portal size", (r) => size(r.portal_bytes, r.portal_files), "portal_size"],
      ["cell archive", (r) => r.cell_dat, "cell_dat"],
      ["cell size", (r) => size(r.cell_bytes, r.cell_files), "cell_size"],
      ["started", (r) => r.started_at, "started_at"],
      ["finished", (r) => r.finished_at, "finished_at"],
      ["audited by", (r) => r.tool + " " + r.version, "tool"],
      ["landblocks asked for", (r) => r.landblocks_option || "all", "landblocks_option"],
      ["landblocks", (r) => thousands(r.landblocks), "landblocks"],
      ["surfaces", (r) => thousands(r.surfaces) + " (" + thousands(r.decoded) + " decoded, " +
        thousands(r.failed) + " failed)", "surfaces"],
      ["thumbnails", (r) => r.tile + " px", "tile"],
    ];
    document.getElementById("runs").replaceChildren(
      el("tr", {}, [el("th"), el("th", { text: "old" }), el("th", { text: "new" })]),
      ...rows.map(([label, f, field]) => el("tr", { dataset: { field } }, [
        el("th", { text: label }),
        el("td", { text: f(runs.old), dataset: { side: "old" } }),
        el("td", { text: f(runs.new), dataset: { side: "new" } }),
      ])));
    document.getElementById("runs-summary").textContent =
      "old: " + runs.old.portal_dat + " (" + runs.old.started_at + ") → new: " +
      runs.new.portal_dat + " (" + runs.new.started_at + ")";
  }

  function drawCounts(r) {
    const group = (title, names, counts, scope) => [
      el("tr", {}, [el("th", { class: "group", colspan: "2", text: title })]),
      ...names.map((name, k) => el("tr", { dataset: { scope, kind: name, count: String(counts[k]) } }, [
        el("th", { text: name }), el("td", { text: thousands(counts[k]) }),
      ])),
    ];
    document.getElementById("counts").replaceChildren(
      ...group("Surfaces (" + thousands(S.entries.length) + " changed)", r.surface_kinds,
        r.surface_counts, "surface"),
      ...group("Landblocks (" + thousands(S.lbKeys.length) + " changed)", r.landblock_kinds,
        r.landblock_counts, "landblock"));
  }

  // ---- wiring ---------------------------------------------------------------------------
  function toggleFilter(set, value) {
    if (set.has(value)) set.delete(value); else set.add(value);
    recompute();
  }

  function wire() {
    let frame = 0;
    scroller.addEventListener("scroll", () => {
      if (!frame) frame = requestAnimationFrame(() => { frame = 0; render(); });
    }, { passive: true });
    new ResizeObserver(() => render()).observe(scroller);
    entriesBox.addEventListener("click", (e) => {
      const node = e.target.closest(".entry");
      if (node) select(Number(node.dataset.index), false);
    });
    // Enter or space on a focused entry or filter works as a click.
    for (const id of ["entries", "kinds", "cats"]) {
      document.getElementById(id).addEventListener("keydown", (e) => {
        if ((e.key === "Enter" || e.key === " ") && e.target.matches(".entry, .filters li")) {
          e.preventDefault();
          e.target.click();
        }
      });
    }
    // Up and down arrows in the list move the selection (and the focus) from entry to entry.
    scroller.addEventListener("keydown", (e) => {
      if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
      if (S.view.length === 0) return;
      e.preventDefault();
      const k = S.view.indexOf(S.selected);
      const next = k < 0 ? (e.key === "ArrowDown" ? 0 : S.view.length - 1)
        : Math.min(S.view.length - 1, Math.max(0, k + (e.key === "ArrowDown" ? 1 : -1)));
      const i = S.view[next];
      const top = next * ROW_H, bottom = top + ROW_H;
      if (top < scroller.scrollTop) scroller.scrollTop = top;
      else if (bottom > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = bottom - scroller.clientHeight;
      select(i, false);
      const node = document.getElementById("e-" + S.labels[i]);
      if (node) node.focus({ preventScroll: true });
    });
    document.getElementById("kinds").addEventListener("click", (e) => {
      const li = e.target.closest("li");
      if (li) toggleFilter(S.kinds, Number(li.dataset.key));
    });
    document.getElementById("cats").addEventListener("click", (e) => {
      const li = e.target.closest("li");
      if (li) toggleFilter(S.cats, li.dataset.key);
    });
    document.getElementById("kind-clear").addEventListener("click", () => { S.kinds.clear(); recompute(); });
    document.getElementById("cat-clear").addEventListener("click", () => { S.cats.clear(); recompute(); });
    document.getElementById("search").addEventListener("input", (e) => {
      const t = normaliseHex(e.target.value);
      S.query = t === null ? "\u0000" : t;  // not hexadecimal: nothing matches
      scroller.scrollTop = 0;
      recompute();
    });
    const lbInput = document.getElementById("lb-input");
    lbInput.addEventListener("input", () => suggest(lbInput.value));
    lbInput.addEventListener("keydown", (e) => { if (e.key === "Enter") pickTyped(); });
    document.getElementById("lb-prev").addEventListener("click", () => step(-1));
    document.getElementById("lb-next").addEventListener("click", () => step(1));
    document.getElementById("lb-all").addEventListener("click", () => pickLandblock(null));
    document.body.addEventListener("click", (e) => {
      const lb = e.target.closest(".lb-link");
      if (lb) pickLandblock(Number(lb.dataset.lb)).catch(showError);
      const link = e.target.closest(".entry-link");
      if (link) reveal(S.index.get(parseInt(link.dataset.did, 16)));
      if (e.target.closest("#details .close")) pickLandblock(null);
    });
    document.addEventListener("keydown", (e) => { if (e.key === "Escape") select(-1, false); });
    window.addEventListener("hashchange", () => applyAddress().catch(showError));
  }

  function start(r) {
    S.r = r;
    S.entries = r.entries;
    S.labels = r.entries.map((e) => did(e.id));
    r.entries.forEach((e, i) => S.index.set(e.id, i));
    S.lbKeys = deltas(r.landblocks);
    S.lbKeys.forEach((k, i) => S.lbPos.set(k, i));
    const names = [...r.categories, "failed", "—"];
    const palette = categoryColours(r.categories);
    colours = new Map(names.map((n, c) => [n, palette[c] || "transparent"]));
    drawRuns(r.runs);
    drawCounts(r);
    document.getElementById("options-note").hidden = !r.landblock_options_differ;
    document.getElementById("lb-status").textContent = counted(S.lbKeys.length, "changed landblock");
    wire();
    return applyAddress().then(twoFrames);
  }

  window.qvMetrics = {};
  load("report").then(start).then(() => {
    window.qvMetrics.firstScreen = performance.now();
    document.body.dataset.state = "ready";
  }).catch((e) => {
    document.body.dataset.state = "failed";
    showError(e);
  });
})();
