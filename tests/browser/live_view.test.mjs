// The board view (--web) in a real browser: Debian's chromium, headless,
// driven by Playwright. Each program runs as a process with --web on a free
// port, on the host build and as a chip image; the page is used as a person
// would: typing into the console, pressing pin switches, moving a slider.
//
// Environment (set by run.sh): VESKO_BIN (the build's bin folder),
// VESKO_IMAGE_DIR (the images; empty: host build only), VESKO_NODE_MODULES
// (where playwright-core was installed), CHROMIUM (the browser).
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inflateSync } from "node:zlib";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";

const require = createRequire(join(process.env.VESKO_NODE_MODULES, "node_modules") + "/");
const { chromium } = require("playwright-core");

const bin = process.env.VESKO_BIN;
const imageDir = process.env.VESKO_IMAGE_DIR || "";
const WIDTH = 128, HEIGHT = 32;

// The program on each target: its command line before the options.
function targets(program) {
  const list = [{ name: "host build", command: [join(bin, program)] }];
  const image = join(imageDir, program + ".elf");
  if (imageDir && existsSync(image)) list.push({ name: "image", command: [join(bin, "vesko-sim"), "run", image] });
  return list;
}

// Starts a run with --web 0 and waits for the address it prints.
function startRun(command, extra = []) {
  const child = spawn(command[0], [...command.slice(1), "--web", "0", ...extra], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, stderr })));
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no web view address within 20 s: " + stderr)), 20000);
    child.stderr.on("data", (d) => {
      stderr += d;
      const m = /web view on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(stderr);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on("exit", () => reject(new Error("the run ended before serving: " + stderr)));
  });
  child.stdout.resume();
  return { child, address, exited };
}

// A minimal PNG reader (8-bit grey, RGB or RGBA, not interlaced): what
// Chromium's screenshots and the runner's --panel files are.
function readPng(buffer) {
  assert.equal(buffer.toString("latin1", 1, 4), "PNG");
  let pos = 8, width = 0, height = 0, colorType = 0;
  const data = [];
  while (pos < buffer.length) {
    const length = buffer.readUInt32BE(pos), type = buffer.toString("latin1", pos + 4, pos + 8);
    const body = buffer.subarray(pos + 8, pos + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8-bit samples");
      colorType = body[9];
      assert.equal(body[12], 0, "not interlaced");
    } else if (type === "IDAT") data.push(body);
    pos += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 6: 4 }[colorType];
  assert.ok(channels, "colour type " + colorType);
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels, pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 255;
    }
  }
  return { width, height, channels, pixels };
}

// 128 x 32 values, 1 for lit: each panel pixel read at the centre of its
// square in a picture scaled up by a whole number.
function panelPixels(png) {
  const scale = png.width / WIDTH;
  assert.ok(Number.isInteger(scale) && png.height === scale * HEIGHT, `a ${png.width} x ${png.height} picture`);
  const out = new Uint8Array(WIDTH * HEIGHT);
  for (let y = 0; y < HEIGHT; ++y) {
    for (let x = 0; x < WIDTH; ++x) {
      const i = ((y * scale + (scale >> 1)) * png.width + x * scale + (scale >> 1)) * png.channels;
      const sum = png.channels === 1 ? 3 * png.pixels[i] : png.pixels[i] + png.pixels[i + 1] + png.pixels[i + 2];
      out[y * WIDTH + x] = sum * 2 > 3 * 255 ? 1 : 0;
    }
  }
  return out;
}

function asText(pixels) {
  let s = "";
  for (let y = 0; y < HEIGHT; ++y) s += Array.from(pixels.subarray(y * WIDTH, (y + 1) * WIDTH), (p) => (p ? "#" : ".")).join("") + "\n";
  return s;
}

let context, userDataDir;
before(async () => {
  userDataDir = mkdtempSync(join(tmpdir(), "vesko-chromium-"));
  const root = typeof process.getuid === "function" && process.getuid() === 0;
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM,
    headless: true,
    chromiumSandbox: !root, // --no-sandbox only as root
    viewport: { width: 1400, height: 1000 },
    deviceScaleFactor: 1,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
});
after(async () => {
  await context?.close();
  if (userDataDir) rmSync(userDataDir, { recursive: true, force: true });
});

// Paced by the wall clock too: the page's commands wait for the run's next loop point either way.
const lineEditTargets = [...targets("Vesko_lineedit"),
                         { name: "host build at wall-clock pace", command: [join(bin, "Vesko_lineedit"), "--realtime"] }];
for (const target of lineEditTargets) {
  test(`Vesko_lineedit on the ${target.name}: a line typed into the console is answered, a pin switch sets the pin's level, bad commands are refused, board time moves`, async () => {
    const run = startRun(target.command);
    const page = await context.newPage();
    try {
      await page.goto(await run.address);
      await page.locator("#status.live").waitFor();
      const consoleOut = page.locator("#console");
      await assert.doesNotReject(consoleOut.filter({ hasText: ">" }).waitFor({ timeout: 10000 }), "the prompt shows");
      await consoleOut.click();
      await page.keyboard.type("hello, web");
      await page.keyboard.press("Backspace");
      await page.keyboard.press("Enter");
      await consoleOut.filter({ hasText: "you typed: hello, we (9 characters)" }).waitFor({ timeout: 10000 });

      // RD6 is an input that nothing pulls up: it reads 0 until driven.
      const pin = page.locator("#pin-RD6");
      await pin.and(page.locator("[data-level='0']")).waitFor();
      for (const [button, level] of [["1", "1"], ["0", "0"], ["1", "1"], ["z", "0"]]) {
        await page.locator(`button[data-pin='RD6'][data-level='${button}']`).click();
        await pin.and(page.locator(`[data-level='${level}']`)).waitFor({ timeout: 5000 });
      }
      // What the server refuses, and leaves the board alone for.
      const base = await run.address;
      for (const [path, body, status] of [
        ["pin?name=RZ1&level=1", "", 400], ["pin?name=RD6&level=2", "", 400], ["pin?name=RD6", "", 400],
        ["voltage?channel=16&volts=1", "", 400], ["voltage?channel=2&volts=3.4", "", 400],
        ["voltage?channel=2&volts=nan", "", 400], ["voltage?channel=x&volts=1", "", 400],
        ["serial", "x".repeat(5000), 413],
      ]) {
        const r = await fetch(base + path, { method: "POST", body });
        assert.equal(r.status, status, path);
      }
      await pin.and(page.locator("[data-level='0']")).waitFor();
      const t1 = Number(await page.locator("#time").textContent());
      await page.waitForFunction((t) => Number(document.getElementById("time").textContent) > t, t1);
    } finally {
      await page.close();
      run.child.kill("SIGTERM");
      await run.exited;
    }
  });
}

for (const target of targets("Vesko_button")) {
  test(`Vesko_button on the ${target.name}: the panel canvas shows, pixel for pixel, the picture the run writes with --panel after a press and a voltage set in the page`, async () => {
    const dir = mkdtempSync(join(tmpdir(), "vesko-web-"));
    const png = join(dir, "panel.png");
    const run = startRun(target.command, ["--panel", png]);
    const page = await context.newPage();
    try {
      await page.goto(await run.address);
      await page.locator("#status.live").waitFor();
      // A press: RD6 to ground, then let go (the pull-up takes it back).
      await page.locator("#pin-RD6[data-level='1']").waitFor({ timeout: 10000 });
      await page.locator("button[data-pin='RD6'][data-level='0']").click();
      await page.locator("#pin-RD6[data-level='0']").waitFor();
      await page.waitForFunction(() => Number(document.getElementById("time").textContent) > 0, null);
      const pressedAt = Number(await page.locator("#time").textContent());
      await page.waitForFunction((t) => Number(document.getElementById("time").textContent) > t + 0.1, pressedAt);
      await page.locator("button[data-pin='RD6'][data-level='z']").click();
      await page.locator("#pin-RD6[data-level='1']").waitFor();
      await page.locator("#an2").fill("1.65");
      await page.locator("#an2-volts").filter({ hasText: "1.65 V" }).waitFor();
      // Let the program convert and redraw, then end the run: the last frame comes before the end.
      const setAt = Number(await page.locator("#time").textContent());
      await page.waitForFunction((t) => Number(document.getElementById("time").textContent) > t + 0.5, setAt);
      run.child.kill("SIGTERM");
      const end = await run.exited;
      await page.locator("#status.ended").waitFor();
      // The canvas's square on the screen, at whole pixels (its box may start between two).
      const box = await page.locator("#panel").boundingBox();
      const clip = { x: Math.round(box.x), y: Math.round(box.y), width: 4 * WIDTH, height: 4 * HEIGHT };
      const shot = panelPixels(readPng(await page.screenshot({ clip })));
      const written = panelPixels(readPng(readFileSync(png)));
      assert.ok(written.some((p) => p), "the program drew something:\n" + end.stderr);
      assert.equal(asText(shot), asText(written), "the canvas against --panel's picture");
      // The same press and voltage given on the command line: the page's reached the board.
      const reference = join(dir, "reference.png");
      const ref = spawn(target.command[0], [...target.command.slice(1), "--pin", "RD6=0@0.2", "--pin", "RD6=z@0.4",
                                            "--voltage", "AN2=1.65@0.5", "--run-for", "1", "--panel", reference],
                        { stdio: "ignore" });
      assert.equal(await new Promise((resolve) => ref.on("exit", resolve)), 0);
      assert.equal(asText(written), asText(panelPixels(readPng(readFileSync(reference)))),
                   "the picture after one press and 1.65 V on AN2");
      if (process.env.VESKO_WEB_SCREENSHOT) await page.screenshot({ path: process.env.VESKO_WEB_SCREENSHOT });
    } finally {
      await page.close();
      run.child.kill("SIGTERM");
      await run.exited;
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
