// The board view: the panel, the serial console, the pins and the analog
// inputs of the running board, from its server's events (/events); typed
// bytes, pin levels and voltages go back as POSTs.
"use strict";

const WIDTH = 128, HEIGHT = 32;
const LIT = [232, 244, 255], DARK = [16, 20, 24];
const MAX_CONSOLE_CHARS = 100000;

const panel = document.getElementById("panel");
const panelContext = panel.getContext("2d");
const small = new OffscreenCanvas(WIDTH, HEIGHT);
const smallContext = small.getContext("2d");
const consoleOut = document.getElementById("console");
const statusText = document.getElementById("status");
let consoleText = "";
let inputAllowed = true;

function setStatus(text, kind) {
  statusText.textContent = text;
  statusText.className = kind;
}

function bytesOfHex(hex) {
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; ++i) out[i] = parseInt(hex.substr(2 * i, 2), 16);
  return out;
}

// The picture: 128 x 32 bits, row by row, the first pixel in each byte's top bit.
function drawFrame(hex) {
  const bits = bytesOfHex(hex);
  const image = smallContext.createImageData(WIDTH, HEIGHT);
  for (let i = 0; i < WIDTH * HEIGHT; ++i) {
    const lit = (bits[i >> 3] >> (7 - (i & 7))) & 1;
    const c = lit ? LIT : DARK;
    image.data.set([c[0], c[1], c[2], 255], 4 * i);
  }
  smallContext.putImageData(image, 0, 0);
  panelContext.imageSmoothingEnabled = false;
  panelContext.drawImage(small, 0, 0, panel.width, panel.height);
  panel.dataset.frames = String(Number(panel.dataset.frames || 0) + 1);
}

// Serial output as a terminal would show it: backspace steps back, CR is
// dropped, everything else is text (Latin-1).
function showSerial(bytes) {
  for (const b of bytes) {
    if (b === 8) consoleText = consoleText.slice(0, -1);
    else if (b === 13) continue;
    else consoleText += String.fromCharCode(b);
  }
  if (consoleText.length > MAX_CONSOLE_CHARS) consoleText = consoleText.slice(-MAX_CONSOLE_CHARS);
  const atBottom = consoleOut.scrollTop + consoleOut.clientHeight >= consoleOut.scrollHeight - 4;
  consoleOut.textContent = consoleText;
  if (atBottom) consoleOut.scrollTop = consoleOut.scrollHeight;
}

async function post(url, body) {
  try {
    const r = await fetch(url, { method: "POST", body });
    if (!r.ok) setStatus((await r.text()).trim(), "lost");
  } catch (e) {
    setStatus("the board is gone", "lost");
  }
}

// Typed bytes are sent in order, one request at a time.
let typed = [], sending = false;
async function sendTyped() {
  if (sending) return;
  sending = true;
  while (typed.length > 0) {
    const bytes = new Uint8Array(typed);
    typed = [];
    await post("/serial", bytes);
  }
  sending = false;
}

consoleOut.addEventListener("keydown", (e) => {
  if (!inputAllowed || e.ctrlKey || e.metaKey || e.altKey) return;
  let byte = null;
  if (e.key === "Enter") byte = 13;
  else if (e.key === "Backspace") byte = 8;
  else if (e.key === "Tab") byte = 9;
  else if (e.key === "Escape") byte = 27;
  else if (e.key.length === 1 && e.key.charCodeAt(0) < 256) byte = e.key.charCodeAt(0);
  if (byte === null) return;
  e.preventDefault();
  typed.push(byte);
  sendTyped();
});

// Pins: one cell a pin, built from the first state.
const pinCells = new Map();
function buildPins(ports) {
  const box = document.getElementById("pins");
  for (const p of ports) {
    const row = document.createElement("div");
    row.className = "port";
    for (let n = 0; n < 16; ++n) {
      if (!((p.pins >> n) & 1)) continue;
      const name = "R" + p.port + n;
      const cell = document.createElement("div");
      cell.className = "pin";
      cell.id = "pin-" + name;
      cell.innerHTML = `<span class="led"></span><span>${name}</span><span class="controls"></span>`;
      const controls = cell.querySelector(".controls");
      for (const level of ["1", "0", "z"]) {
        const b = document.createElement("button");
        b.textContent = level;
        b.dataset.pin = name;
        b.dataset.level = level;
        b.title = level === "z" ? "let go" : "drive " + level;
        b.addEventListener("click", () => post(`/pin?name=${name}&level=${level}`));
        controls.appendChild(b);
      }
      row.appendChild(cell);
      pinCells.set(name, cell);
    }
    box.appendChild(row);
  }
}

function showPins(ports) {
  if (pinCells.size === 0) buildPins(ports);
  for (const p of ports) {
    for (let n = 0; n < 16; ++n) {
      const cell = pinCells.get("R" + p.port + n);
      if (!cell) continue;
      const high = (p.levels >> n) & 1, output = (p.outputs >> n) & 1, outside = (p.outside >> n) & 1;
      cell.classList.toggle("high", !!high);
      cell.classList.toggle("output", !!output);
      cell.classList.toggle("outside", !!outside);
      cell.dataset.level = high ? "1" : "0";
      cell.title = (output ? "output" : "input") + (outside ? ", driven from outside" : "");
    }
  }
}

// Analog inputs: a slider each, sent at most every 50 ms while it moves.
const sliders = [];
function buildAnalog() {
  const box = document.getElementById("analog");
  for (let ch = 0; ch < 16; ++ch) {
    const label = document.createElement("label");
    label.textContent = "AN" + ch;
    label.htmlFor = "an" + ch;
    const slider = document.createElement("input");
    Object.assign(slider, { type: "range", min: "0", max: "3.3", step: "0.01", value: "0", id: "an" + ch });
    const shown = document.createElement("output");
    shown.id = "an" + ch + "-volts";
    shown.textContent = "0.00 V";
    let timer = null, moving = false;
    const send = () => {
      timer = null;
      post(`/voltage?channel=${ch}&volts=${slider.value}`);
    };
    slider.addEventListener("input", () => {
      moving = true;
      shown.textContent = Number(slider.value).toFixed(2) + " V";
      if (timer === null) timer = setTimeout(send, 50);
    });
    slider.addEventListener("change", () => {
      moving = false;
      if (timer !== null) clearTimeout(timer);
      send();
    });
    box.append(label, slider, shown);
    sliders.push({ slider, shown, moving: () => moving });
  }
}
buildAnalog();

function showVolts(volts) {
  volts.forEach((v, ch) => {
    const s = sliders[ch];
    if (!s || s.moving()) return;
    s.slider.value = String(v);
    s.shown.textContent = v.toFixed(2) + " V";
  });
}

const events = new EventSource("/events");
events.addEventListener("hello", (e) => {
  const hello = JSON.parse(e.data);
  document.getElementById("program").textContent = hello.program;
  document.title = hello.program + " — board view";
  inputAllowed = hello.input;
  if (!inputAllowed) {
    document.getElementById("console-note").textContent =
      "Another source feeds UART1 (--serial-in, --serial-pty, --serial-tcp or a scenario): output only.";
  }
  setStatus("running", "live");
});
events.addEventListener("frame", (e) => drawFrame(e.data));
events.addEventListener("serial", (e) => showSerial(bytesOfHex(e.data)));
events.addEventListener("missed", (e) => showSerial(new TextEncoder().encode(`\n[${e.data} bytes missed]\n`)));
events.addEventListener("state", (e) => {
  const s = JSON.parse(e.data);
  document.getElementById("time").textContent = s.time.toFixed(3);
  showPins(s.ports);
  showVolts(s.volts);
});
events.addEventListener("end", () => {
  setStatus("the run has ended", "ended");
  events.close();
});
events.onerror = () => {
  if (statusText.className !== "ended") setStatus("connection lost", "lost");
};
