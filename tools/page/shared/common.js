// What every page written from a world database shares: data files loaded as scripts that
// call qvGallery(name, value) (a page opened from file:// may load scripts but not fetch
// files), the error box, and small helpers. Exposed as window.qvPage for the page's script.
"use strict";
(function () {
  const store = new Map();
  const waiting = new Map();
  let loading = 0;

  window.qvGallery = function (name, value) {
    store.set(name, value);
    const w = waiting.get(name);
    if (w) w.resolve(value);
  };

  function setLoading(delta) {
    loading += delta;
    document.body.dataset.loading = String(loading);
  }

  // The value that data/NAME.js hands over; loaded once, however often asked for.
  function load(name) {
    if (store.has(name)) return Promise.resolve(store.get(name));
    const known = waiting.get(name);
    if (known) return known.promise;
    const w = {};
    w.promise = new Promise((resolve, reject) => { w.resolve = resolve; w.reject = reject; });
    waiting.set(name, w);
    setLoading(1);
    const script = document.createElement("script");
    script.src = "data/" + name + ".js";
    script.onload = () => {
      setLoading(-1);
      if (!store.has(name)) w.reject(new Error("data/" + name + ".js holds no gallery data"));
    };
    script.onerror = () => {
      setLoading(-1);
      w.reject(new Error("cannot load data/" + name + ".js"));
    };
    document.head.appendChild(script);
    return w.promise;
  }

  function showError(error) {
    const box = document.getElementById("error");
    box.textContent = String(error && error.message ? error.message : error);
    box.hidden = false;
    console.error(error);
  }

  const hex = (n, digits) => n.toString(16).toUpperCase().padStart(digits, "0");
  const did = (n) => "0x" + hex(n, 8);
  const lbName = (k) => "0x" + hex(k, 4);
  const thousands = (n) => n.toLocaleString("en-US");
  // "1 surface", "2 surfaces": the count and its noun, plural unless the count is one.
  const counted = (n, noun) => thousands(n) + " " + noun + (n === 1 ? "" : "s");

  // Base-36 differences joined by commas, as the writers lay out ascending lists.
  function deltas(text) {
    const out = [];
    if (!text) return out;
    let value = 0;
    for (const part of text.split(",")) {
      value += parseInt(part, 36);
      out.push(value);
    }
    return out;
  }

  // "0x0800012", "800012", " 0X08 " -> "0800012"; null when not hexadecimal.
  function normaliseHex(text) {
    let t = text.trim().toUpperCase();
    if (t.startsWith("0X")) t = t.slice(2);
    return /^[0-9A-F]*$/.test(t) ? t : null;
  }

  function el(tag, props, children) {
    const e = document.createElement(tag);
    if (props) {
      for (const [k, v] of Object.entries(props)) {
        if (k === "text") e.textContent = v;
        else if (k === "dataset") Object.assign(e.dataset, v);
        else if (k === "style") e.style.cssText = v;
        else e.setAttribute(k, v);
      }
    }
    if (children) for (const c of children) e.append(c);
    return e;
  }

  // Each category's colour chip: its material's colour when known.
  const NAMED = { Dirt: "#a87a4f", Foliage: "#5fb85f", Generic: "#8f8f8f", Lava: "#e0533d",
    Metal: "#a8b4c4", Sand: "#dcc685", Snow: "#f4f4f4", Stone: "#7d7d72", Water: "#4f8fd6",
    Wood: "#7a4f2c", Cloth: "#b06ab3", Brick: "#b5523b", Tile: "#5bc7b8" };
  const SPARE = ["#d6a03c", "#7a7ad6", "#c7c75b", "#5bc78a", "#c75b9b"];
  const categoryColours = (names) => names.map((name, c) => NAMED[name] || SPARE[c % SPARE.length]);

  // Resolves after two frames: what was just changed has been laid out and painted.
  const twoFrames = () =>
    new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

  // Hands `text` to the browser as a download named `name`: a Blob behind a link, which works
  // from file:// where nothing can be written otherwise.
  function download(name, text, type) {
    const url = URL.createObjectURL(new Blob([text], { type: type || "application/json" }));
    const link = el("a", { href: url, download: name, hidden: "" });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  window.qvPage = { load, showError, hex, did, lbName, thousands, counted, deltas, normaliseHex, el,
    categoryColours, twoFrames, download };
})();
