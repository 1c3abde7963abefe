// The surface gallery. Data arrive as scripts (data/*.js, loaded by common.js's load):
// data/gallery.js carries what the first screen needs; the statistics (data/stats/N.js)
// and the landblocks' surface lists (data/landblocks/HH.js) load when first asked for.
// Only the tiles on screen exist in the DOM.
"use strict";
(function () {
  const { load, showError, hex, did, lbName, thousands, deltas, normaliseHex, el,
    categoryColours, twoFrames } = window.qvPage;
  let colours = [];

  // ---- state --------------------------------------------------------------------------
  const TILE_W = 116, TILE_H = 146, PIC = 96, DETAIL_PIC = 192;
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
    query: "",
    view: [],
    selected: -1,
    pick: 0,            // the latest landblock asked for wins over slower earlier ones
    detail: null,       // what the details panel shows, as in the address: "s=0x…", "f=0x…"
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
    const cat = el("div", { class: "cat" }, [chip, name]);
    const tile = el("div", { class: "tile", tabindex: "0", role: "button" }, [pic, id, cat]);
    tile.qv = { pic, id, chip, name, index: -1 };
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
      if (q.index !== i) {
        q.index = i;
        const c = S.cat[i];
        q.id.textContent = S.labels[i];
        q.name.textContent = S.g.categories[c];
        q.chip.style.background = colours[c];
        tile.dataset.index = String(i);
        tile.dataset.did = S.labels[i];
        tile.dataset.category = S.g.categories[c];
        paintPicture(q.pic, i, PIC);
      }
      tile.style.transform = "translate(" + (k % cols) * cell + "px," + Math.floor(k / cols) * TILE_H + "px)";
      tile.classList.toggle("selected", i === S.selected);
      tile.hidden = false;
    }
    for (let u = used; u < pool.length; u++) {
      if (!pool[u].hidden) {
        pool[u].hidden = true;
        pool[u].qv.index = -1;
        delete pool[u].dataset.did;
      }
    }
  }

  // The surfaces in scope that the search keeps, then those of the chosen categories.
  function recompute() {
    const q = S.query;
    const counts = new Array(S.g.categories.length).fill(0);
    const view = [];
    const consider = (i) => {
      if (q && S.labels[i].indexOf(q, 2) < 0) return;
      counts[S.cat[i]]++;
      if (S.cats.size === 0 || S.cats.has(S.cat[i])) view.push(i);
    };
    if (S.scope) for (const i of S.scope) consider(i);
    else for (let i = 0; i < S.ids.length; i++) consider(i);
    S.view = view;
    drawCategories(counts);
    const shown = document.getElementById("shown");
    const total = S.scope ? S.scope.length : S.ids.length;
    shown.dataset.count = String(view.length);
    let text = "Showing " + thousands(view.length) + " of " + thousands(total) + " surfaces";
    if (S.landblock !== null) text += " of landblock " + lbName(S.landblock);
    if (q) text += ", id containing " + q;
    shown.textContent = text;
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

  function resetScroll() { scroller.scrollTop = 0; }

  // ---- failures -----------------------------------------------------------------------
  function drawFailures() {
    const all = S.g.failures;
    const shown = S.scopeFailures ? S.scopeFailures.map((f) => all[f]) : all;
    document.getElementById("failures-title").textContent =
      (S.landblock !== null ? "Failed surfaces in " + lbName(S.landblock) : "Failed surfaces") +
      " (" + thousands(shown.length) + ")";
    document.getElementById("failures").replaceChildren(...shown.map((f) =>
      el("li", { dataset: { did: did(f.id), failure: String(S.failIndex.get(f.id)) } }, [
        el("code", { text: did(f.id) }), " ",
        el("span", { class: "step", text: f.step }), ": ",
        el("span", { class: "reason", text: f.reason }),
      ])));
  }

  // ---- details ------------------------------------------------------------------------
  const FIELDS = [
    ["surface_type", "surface type"], ["width", "width"], ["height", "height"], ["solid", "solid"],
    ["mean_rgb", "mean RGB", 3], ["std_dev", "std dev", 3], ["luminance", "luminance"],
    ["variance", "variance"], ["dominant_hue", "dominant hue"], ["saturation", "saturation"],
  ];

  // A stats row: surface_type width height solid, then ten numbers in the audit's forms.
  function statsCells(row) {
    const t = row.split(" ");
    return {
      surface_type: [t[0]], width: [t[1]], height: [t[2]], solid: [t[3] === "1" ? "true" : "false"],
      mean_rgb: t.slice(4, 7), std_dev: t.slice(7, 10), luminance: [t[10]], variance: [t[11]],
      dominant_hue: [t[12]], saturation: [t[13]],
    };
  }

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

  function showSurface(i) {
    S.selected = i;
    const c = S.cat[i];
    const pic = el("div", { class: "pic" });
    paintPicture(pic, i, DETAIL_PIC);
    const table = el("table", { class: "stats" }, [el("tr", {}, [el("td", { text: "loading…" })])]);
    const users = el("div", {});
    openDetails([
      el("h2", { text: S.labels[i], dataset: { field: "did" } }),
      el("p", { dataset: { field: "category" } }, [
        el("span", { class: "chip", style: "background:" + colours[c] }), " ",
        S.g.categories[c]]),
      pic, table, users,
    ]);
    document.getElementById("details").dataset.did = S.labels[i];
    S.detail = "s=" + S.labels[i];
    writeAddress();
    const shard = S.g.stats_shard;
    const name = "stats/" + Math.floor(i / shard);
    return load(name).then((data) => {
      if (S.selected !== i) return;
      const cells = statsCells(data.rows[i % shard]);
      table.replaceChildren(...FIELDS.map(([key, label]) => el("tr", {}, [
        el("th", { text: label }),
        ...cells[key].map((v, n) => el("td", { text: v, dataset: { field: cells[key].length > 1 ? key + "." + n : key } })),
      ])));
      const [count, first] = data.users[i % shard];
      users.replaceChildren(...usersBlock(count, first));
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
      ...usersBlock(failure.users[0], failure.users[1]),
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
      input.value = "";
      status.textContent = thousands(S.lbKeys.length) + " landblocks";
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
      status.textContent = "Landblock " + lbName(key) + ": " + thousands(scope.length) +
        " surfaces" + (failures.length ? ", " + thousands(failures.length) + " failed" : "");
      document.getElementById("lb-all").hidden = false;
      drawFailures();
      resetScroll();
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
    else status.textContent = "no landblock " + lbName(key) + " in this world";
  }

  function step(delta) {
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
    const typed = document.getElementById("search").value.trim();
    if (typed) parts.push("q=" + encodeURIComponent(typed));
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
    const lb = p.get("lb");
    const key = lb !== null && /^[0-9A-Fa-f]{1,4}$/.test(lb) ? parseInt(lb, 16) : null;
    const detail = () => {
      const id = (name) => {
        const v = p.get(name);
        return v && /^0[xX][0-9A-Fa-f]{1,8}$/.test(v) ? parseInt(v, 16) : null;
      };
      const s = id("s");
      const f = id("f");
      if (s !== null && S.index.has(s)) return showSurface(S.index.get(s));
      if (f !== null && S.failIndex.has(f)) showFailure(S.failIndex.get(f));
      else closeDetails();
      return null;
    };
    return pickLandblock(key !== null && S.lbPos.has(key) ? key : null).then(detail);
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
      if (tile) showSurface(Number(tile.dataset.index)).catch(showError);
    });
    // Enter or space on a focused tile or category works as a click.
    for (const id of ["grid", "cats"]) {
      document.getElementById(id).addEventListener("keydown", (e) => {
        if ((e.key === "Enter" || e.key === " ") && e.target.matches(".tile, #cats li")) {
          e.preventDefault();
          e.target.click();
        }
      });
    }
    document.getElementById("search").addEventListener("input", (e) => {
      const t = normaliseHex(e.target.value);
      S.query = t === null ? "\u0000" : t;  // not hexadecimal: nothing matches
      resetScroll();
      recompute();
    });
    document.getElementById("cats").addEventListener("click", (e) => {
      const li = e.target.closest("li");
      if (!li) return;
      const c = Number(li.dataset.index);
      if (S.cats.has(c)) S.cats.delete(c); else S.cats.add(c);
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
      const link = e.target.closest(".lb-link");
      if (link) pickLandblock(Number(link.dataset.lb)).catch(showError);
      if (e.target.closest("#details .close")) closeDetails();
    });
    document.addEventListener("keydown", (e) => { if (e.key === "Escape") closeDetails(); });
    window.addEventListener("hashchange", () => applyAddress().catch(showError));
  }

  function start(g) {
    S.g = g;
    S.ids = deltas(g.ids);
    S.labels = S.ids.map(did);
    S.cat = Uint16Array.from(g.cat);
    colours = categoryColours(g.categories);
    S.ids.forEach((id, i) => S.index.set(id, i));
    g.failures.forEach((f, i) => S.failIndex.set(f.id, i));
    S.lbKeys = deltas(g.landblocks);
    S.lbKeys.forEach((k, i) => S.lbPos.set(k, i));
    document.getElementById("run").textContent = [
      thousands(S.ids.length) + " surfaces",
      thousands(g.failures.length) + " failed",
      thousands(S.lbKeys.length) + " landblocks",
      "thumbnails " + g.tile + " px",
      "portal: " + g.portal_dat,
      "cell: " + g.cell_dat,
    ].join(" · ");
    document.getElementById("lb-status").textContent = thousands(S.lbKeys.length) + " landblocks";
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
